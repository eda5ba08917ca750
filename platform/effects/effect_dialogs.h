#pragma once
// Parameter dialogs of the effects, created from the parent widget the host hands over.
// Each returns true when the user confirmed; the parameters are changed only then.

#include "platform/effects/effect_filters.h"

class QWidget;

namespace orx::effects {

bool editSharpen(QWidget* parent, SharpenParams& p);
bool editBlur(QWidget* parent, BlurParams& p);
bool editBrightnessContrast(QWidget* parent, BrightnessContrastParams& p);

} // namespace orx::effects
