#pragma once
// The library's form of the program's common dialog scaling: its dialogs are
// laid out for a smaller pixel size and grow once, by 1.2, before they are
// first shown (the library cannot reach the program's widgets layer).

class QWidget;

namespace orx::viewer_detail {

inline constexpr double kDialogScale = 1.2;
// Scales the size limits and the size of w and of every child widget.
void dpiScale(QWidget* w, bool moveToo);

} // namespace orx::viewer_detail
