#pragma once
// Printing a panorama image: the platform's print dialog, then the image
// scaled to fit the printable area of one page (aspect kept, centred). The
// image stays the caller's and is only read. The display transform and the
// profile bytes are kept for the colour handling of the print; a null
// transform prints the pixels as they are. GUI thread only.

#include <QDialog>
#include <QRectF>
#include <QSizeF>

namespace orx {
class PanoImage;
}

class QPaintDevice;
class QPrinter;

class PrintPosterDialog {
public:
    // sourceKind 2: printing from the main window.
    PrintPosterDialog(QWidget* parent, orx::PanoImage* image, int sourceKind, void* displayTransform,
                      unsigned char* iccProfile, int iccLength);
    // QDialog::Accepted when the image was printed, Rejected when the user
    // cancelled, the image is empty or the printer could not be started.
    int exec();

    // The target rectangle of an image of `image` pixels on a page whose
    // printable area is `page` (same units as the result): as large as fits
    // with the aspect kept, centred.
    static QRectF fitted(QSizeF image, QSizeF page);
    // Paints the image into the device's area; false when it cannot paint.
    bool paint(QPaintDevice* device) const;

private:
    QWidget* parent_;
    orx::PanoImage* image_;
    int sourceKind_;
    void* displayTransform_;
    unsigned char* iccProfile_;
    int iccLength_;
};
