/*
 * Keeps one new size as two floats, measured against the present size, and lets four boxes edit
 * it. An edit slot takes over its side, quietly writes the matching box, lets the ratio lock
 * derive the other side, then limits the result and refreshes the printed size. Accepting stores
 * the lock and unit in statics, from which the next dialog starts.
 */
#include "app/window/size_dialog.h"

#include <QSpinBox>

#include <algorithm>
#include <cstdio>

#include "app/shell/dpi_scale.h"
#include "app/shell/host/config.h"
#include "core/image/local_number.h"

int SizeDialog::_ratio = 1;
int SizeDialog::_unit = 1;
int SizeDialog::_dpi = 0;

namespace {

// Percent of `present` that `pixels` makes, rounded as the boxes show it.
int percentOf(float pixels, float present)
{
    // The integer product fits: at the limit of 300,000 pixels it is 30,000,050. The outer cast
    // drops the fraction, so 333 of 1000 pixels gives 33.35 and shows as 33.
    return static_cast<int>(static_cast<float>(static_cast<int>(pixels) * 100 + 50) / present);
}

} // namespace

SizeDialog::SizeDialog(QWidget* parent) : QDialog(parent)
{
    setupUi(this);
    dpiScale(this, false);
    setWindowFlags(Qt::Tool | Qt::WindowSystemMenuHint);
    curWidth_ = curHeight_ = presentWidth_ = presentHeight_ = 1.0f;
    // The order of the entries is a contract: DpiUpdate switches on the index, and _unit stores
    // it.
    mBox->addItem(QObject::tr("mm"));
    mBox->addItem(QObject::tr("cm"));
    mBox->addItem(QObject::tr("Zoll"));
    _dpi = config.stitch.DefaultDPI;
    dpiEdit->setValue(_dpi);
    ratioBox->setChecked(_ratio != 0);
    mBox->setCurrentIndex(_unit);
}

// Present and new size start out equal, so the dialog opens at 100 %. The lower bound of 1 also
// keeps the later divisions by the present size away from zero.
void SizeDialog::setSize(int width, int height, int dpi)
{
    presentWidth_ = curWidth_ = static_cast<float>(std::max(width, 1));
    presentHeight_ = curHeight_ = static_cast<float>(std::max(height, 1));
    _dpi = dpi;
    dpiEdit->setValue(dpi);
    FormUpdate();
}

int SizeDialog::Width() const
{
    return static_cast<int>(curWidth_);
}

int SizeDialog::Height() const
{
    return static_cast<int>(curHeight_);
}

// Without this, writing one box would run its slot and feed a rounded value back: 333 typed for a
// present width of 1000 shows 33 %, whose slot would turn the width into 330.5. The disconnect
// removes every connection of the box's signals, and only the one slot is restored, so other
// listeners on these boxes would not survive. A new size box needs its own branch here.
void SizeDialog::setQuietly(QSpinBox* box, int value)
{
    disconnect(box, nullptr, nullptr, nullptr);
    box->setValue(value);
    if (box == pixelXEdit)
        connect(box, &QSpinBox::valueChanged, this, &SizeDialog::on_pixelXEdit_valueChanged);
    else if (box == pixelYEdit)
        connect(box, &QSpinBox::valueChanged, this, &SizeDialog::on_pixelYEdit_valueChanged);
    else if (box == prozXEdit)
        connect(box, &QSpinBox::valueChanged, this, &SizeDialog::on_prozXEdit_valueChanged);
    else if (box == prozYEdit)
        connect(box, &QSpinBox::valueChanged, this, &SizeDialog::on_prozYEdit_valueChanged);
}

void SizeDialog::on_pixelXEdit_valueChanged(int)
{
    curWidth_ = static_cast<float>(pixelXEdit->value());
    // The percent box has to be written before alignY, which copies it to the other percent box.
    setQuietly(prozXEdit, percentOf(curWidth_, presentWidth_));
    if (ratioBox->isChecked())
        alignY();
    limitSize();
    DpiUpdate();
}

void SizeDialog::on_pixelYEdit_valueChanged(int)
{
    curHeight_ = static_cast<float>(pixelYEdit->value());
    setQuietly(prozYEdit, percentOf(curHeight_, presentHeight_));
    if (ratioBox->isChecked())
        alignX();
    limitSize();
    DpiUpdate();
}

void SizeDialog::on_prozXEdit_valueChanged(int)
{
    // The fraction stays: the ratio lock computes the other side from it.
    curWidth_ = std::max((static_cast<float>(prozXEdit->value()) * presentWidth_ + 50.0f) / 100.0f, 1.0f);
    setQuietly(pixelXEdit, static_cast<int>(std::min(curWidth_, static_cast<float>(kMaxPixels))));
    if (ratioBox->isChecked())
        alignY();
    limitSize();
    DpiUpdate();
}

void SizeDialog::on_prozYEdit_valueChanged(int)
{
    // The fraction stays: the ratio lock computes the other side from it.
    curHeight_ = std::max((static_cast<float>(prozYEdit->value()) * presentHeight_ + 50.0f) / 100.0f, 1.0f);
    setQuietly(pixelYEdit, static_cast<int>(std::min(curHeight_, static_cast<float>(kMaxPixels))));
    if (ratioBox->isChecked())
        alignX();
    limitSize();
    DpiUpdate();
}

// Derives the height from the width by the present aspect and rounds it: with 3000 x 2000 present,
// a width of 1000 gives 666.67 + 0.5, cut to 667.
void SizeDialog::alignY()
{
    const double h = static_cast<double>(curWidth_)
            / (static_cast<double>(presentWidth_) / static_cast<double>(presentHeight_)) + 0.5;
    // Bounded before the cast: 300,000 % of a very tall panorama overflows an int.
    curHeight_ = static_cast<float>(static_cast<long long>(std::min(h, 1e12)));
    // A very flat panorama can round to nothing: 10000 x 10 at width 100 gives 0.6, cut to 0, and
    // is raised to 1.
    if (curHeight_ == 0.0f)
        curHeight_ = 1.0f;
    setQuietly(pixelYEdit, static_cast<int>(std::min(curHeight_, static_cast<float>(kMaxPixels))));
    // Both sides share one percentage under the lock, so it is copied; computing it from the
    // rounded height could show a different number.
    setQuietly(prozYEdit, prozXEdit->value());
}

void SizeDialog::alignX()
{
    const double w = static_cast<double>(curHeight_)
            / (static_cast<double>(presentHeight_) / static_cast<double>(presentWidth_)) + 0.5;
    curWidth_ = static_cast<float>(static_cast<long long>(std::min(w, 1e12)));
    if (curWidth_ == 0.0f)
        curWidth_ = 1.0f;
    setQuietly(pixelXEdit, static_cast<int>(std::min(curWidth_, static_cast<float>(kMaxPixels))));
    setQuietly(prozXEdit, prozYEdit->value());
}

void SizeDialog::limitSize()
{
    const float maxPixels = static_cast<float>(kMaxPixels);
    if (curWidth_ <= maxPixels && curHeight_ <= maxPixels)
        return;
    // With a present size of 200,000 x 100,000, 200 % asks for a width of about 400,000; the width
    // becomes 300,000 and the height follows to 150,000.
    if (ratioBox->isChecked()) {
        // Each side that is too large takes the limit and the other follows;
        // following never makes a side larger than it was.
        if (curWidth_ > maxPixels) {
            curWidth_ = maxPixels;
            alignY();
        }
        if (curHeight_ > maxPixels) {
            curHeight_ = maxPixels;
            alignX();
        }
    }
    // Without the lock each side is cut by itself, so the aspect may change.
    curWidth_ = std::min(curWidth_, maxPixels);
    curHeight_ = std::min(curHeight_, maxPixels);
    // All four boxes are rewritten because the percent boxes still show the value from before the
    // cut.
    showSize();
}

void SizeDialog::showSize()
{
    setQuietly(pixelXEdit, static_cast<int>(curWidth_));
    setQuietly(pixelYEdit, static_cast<int>(curHeight_));
    setQuietly(prozXEdit, static_cast<int>((curWidth_ * 100.0f + 50.0f) / presentWidth_));
    setQuietly(prozYEdit, static_cast<int>((100.0f * curHeight_ + 50.0f) / presentHeight_));
}

void SizeDialog::FormUpdate()
{
    showSize();
    dpiEdit->setValue(_dpi);
    // Called directly because setValue emits nothing when the resolution is unchanged, while the
    // size may have changed.
    DpiUpdate();
}

// Pixels divided by dots per inch give inches, which are then converted: 3000 pixels at 300 are 10
// inches, shown as 254.0 in mm or 25.40 in cm.
void SizeDialog::DpiUpdate()
{
    const double dpi = dpiEdit->value();
    double w = curWidth_ / dpi;
    double h = curHeight_ / dpi;
    char text[96];
    switch (mBox->currentIndex()) {
    case 0:
        std::snprintf(text, sizeof text, "%.1f x %.1f ", w * 25.4, h * 25.4);
        break;
    case 1:
        std::snprintf(text, sizeof text, "%.2f x %.2f ", w * 2.54, h * 2.54);
        break;
    default:
        std::snprintf(text, sizeof text, "%.2f x %.2f ", w, h);
        break;
    }
    sizeLabel->setText(orx::localDecimals(QString::fromLatin1(text)));
}

void SizeDialog::on_dpiEdit_valueChanged(int)
{
    DpiUpdate();
}

// Switching the lock on makes the width lead and the height follow; switching it off leaves both
// sides as they are.
void SizeDialog::on_ratioBox_stateChanged(int)
{
    if (ratioBox->isChecked()) {
        alignY();
        limitSize();
    }
    DpiUpdate();
}

void SizeDialog::on_mBox_currentIndexChanged(int)
{
    DpiUpdate();
}

// A cancelled dialog leaves _ratio and _unit untouched, whereas _dpi was already set by the
// constructor and setSize.
void SizeDialog::on_buttonBox_accepted()
{
    _ratio = ratioBox->isChecked() ? 1 : 0;
    _unit = mBox->currentIndex();
    _dpi = dpiEdit->value();
    accept();
}

// Each showing puts the resolution box back to _dpi but keeps the size chosen so far.
void SizeDialog::showEvent(QShowEvent* event)
{
    FormUpdate();
    QDialog::showEvent(event);
}
