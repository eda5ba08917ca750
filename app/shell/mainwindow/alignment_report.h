#pragma once
// The closing message of a multi-row alignment: the residual over all
// control points, the worst pair, the pairs far above the median pair and
// the images that do not fit all their overlaps, in the program's German.

#include "core/document/panorama_multirow.h"

#include <QString>

#include <functional>

class QWidget;

// The message for a report; name(i) gives image i's name as shown. leftOut:
// the images the check of the whole sphere left out; regrouped: those it
// turned as a group to where their other overlaps put them; unplaced: every
// image outside the connected set with what was established about it;
// heldByOne: the connected images that one link of few points holds.
QString alignmentReportText(const orx::PanoramaMultiRow::AlignmentReport& report, const std::vector<int>& misplaced,
                            const std::function<QString(int)>& name, const std::vector<int>& leftOut = {},
                            const std::vector<int>& regrouped = {},
                            const std::vector<orx::OxRegistration::AlignmentVerification::Unplaced>& unplaced = {},
                            const std::vector<orx::OxRegistration::AlignmentVerification::HeldByOneLink>& heldByOne = {});

// Shows the closing message of the document's last alignment (nothing
// without pairs).
void showAlignmentReport(QWidget* parent, orx::PanoramaMultiRow* doc);
