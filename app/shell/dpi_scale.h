#pragma once
// Dialog scaling: every dialog is laid out for a smaller pixel size and
// enlarges itself once, by the fixed factor 1.2, before it is first shown.
// Scaling is not idempotent: each call scales again. GUI thread only.

class QWidget;

inline constexpr double kDialogScale = 1.2;

// Scales the size limits (minimum sizes other than 0, maximum sizes up to
// 99,999 pixels), the size and, with `moveToo`, the position of `w`; widens
// "Arial Black" fonts by half, fixes low push buttons at 32 pixels, turns
// 13-point label fonts into 12-point ones; then scales every child widget
// with `moveToo` set.
void dpiScale(QWidget* w, bool moveToo);

// The factor for code that computes pixel sizes itself; the same for every widget.
double getDpiScale(QWidget* w);
