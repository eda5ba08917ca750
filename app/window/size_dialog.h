#pragma once
// "Panorama skalieren": the user chooses a new pixel size for the finished
// panorama, in pixels or in percent of the present size, optionally keeping
// the aspect ratio, and sees the printed size at a chosen resolution. The
// dialog only chooses numbers; the caller resizes. One object per use:
// construct, setSize, exec, read Width()/Height() and dpiEdit, delete.
// The ratio lock, the unit and the resolution of the last accepted dialog
// outlive the object (for the running program only). GUI thread only.

#include <QDialog>

#include "ui_sizedialog.h"

class QSpinBox;

class SizeDialog : public QDialog, public Ui::SizeDialog {
    Q_OBJECT
public:
    // The largest width or height the dialog hands on: the pixel boxes' maximum.
    static constexpr int kMaxPixels = 300000;

    explicit SizeDialog(QWidget* parent);

    // The present size (also the start of the new one) and its resolution.
    // A side below 1 is taken as 1.
    void setSize(int width, int height, int dpi);

    // The chosen size, truncated toward zero.
    int Width() const;
    int Height() const;

    // Last accepted state: ratio lock (non-zero: checked), unit index
    // (0 mm, 1 cm, 2 inch) and resolution.
    static int _ratio;
    static int _unit;
    static int _dpi;

public slots:
    void on_pixelXEdit_valueChanged(int);
    void on_pixelYEdit_valueChanged(int);
    void on_prozXEdit_valueChanged(int);
    void on_prozYEdit_valueChanged(int);
    void on_dpiEdit_valueChanged(int);
    void on_ratioBox_stateChanged(int);
    void on_mBox_currentIndexChanged(int);
    void on_buttonBox_accepted();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormUpdate();
    void DpiUpdate();
    void alignX();
    void alignY();
    // Brings a computed size into 1..kMaxPixels, keeping the aspect when the
    // ratio is locked, and shows it when it had to change.
    void limitSize();
    // Writes `value` into one of the four size boxes without running its slot.
    void setQuietly(QSpinBox* box, int value);
    void showSize();

    float curWidth_ = 1.0f;
    float curHeight_ = 1.0f;
    float presentWidth_ = 1.0f;
    float presentHeight_ = 1.0f;
};
