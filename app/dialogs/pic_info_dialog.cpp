#include "app/dialogs/pic_info_dialog.h"

#include "app/shell/dpi_scale.h"
#include "core/document/panorama_base.h"
#include "core/project/metadata/exif_info.h"
#include "core/sourceimage/pano_image.h"
#include "io/color_management.h"
#include "io/image_io.h"

#include <QShowEvent>
#include <QStandardItemModel>
#include <QTimer>

PicInfoDialog::PicInfoDialog(QWidget* parent) : QDialog(parent)
{
    setupUi(this);
    dpiScale(this, false);
    setWindowFlags(Qt::Tool | Qt::WindowSystemMenuHint);
    model = new QStandardItemModel(4, 2, this);
}

PicInfoDialog::~PicInfoDialog()
{
    treeView->setModel(nullptr);
    delete model;
}

void PicInfoDialog::on_OkButton_clicked() { close(); }

void PicInfoDialog::fill()
{
    if (!image)
        return;
    treeView->setModel(model);
    model->setRowCount(4);
    auto set = [this](int row, const QString& caption, const QString& value) {
        model->setData(model->index(row, 0), caption, Qt::EditRole);
        model->setData(model->index(row, 1), value, Qt::EditRole);
    };
    set(0, QObject::tr("Dateiname"), QString::fromUtf8(image->fileName.c_str()));
    QString type = QStringLiteral("n\\a");
    if (image->formatId != -1 && Formats)
        type = QString::fromUtf8(Formats->getFileFormatName(image->formatId).c_str());
    set(1, QObject::tr("Dateityp"), type);
    const orx::PanoImage* sized = fullImage ? fullImage : image;
    set(2, QObject::tr("Bildgröße"), QObject::tr("%1x%2 Pixel").arg(sized->width).arg(sized->height));
    set(3, QObject::tr("Farbtiefe"), QObject::tr("%1 Bits/Kanal").arg(sized->bytesPerPixel == 8 ? 16 : 8));
    int next = 4;
    if (pano && pano->colorManagement() && orx::ColorManagement::cmsEnabled) {
        model->insertRow(next);
        set(next, QObject::tr("Farbprofil"),
            QString::fromStdWString(orx::ColorManagement::getProfileInfo(pano->colorManagement()->getInputProfile(),
                                                                         cmsInfoDescription)));
        ++next;
    }
    if (image->exif && !image->exif->tagList.empty()) {
        model->insertRow(next);
        set(next, QObject::tr("EXIF Daten"), QString());
        QFont bold;
        bold.setWeight(QFont::Bold);
        for (int c = 0; c < 2; ++c) {
            model->setData(model->index(next, c), QBrush(Qt::lightGray), Qt::BackgroundRole);
            model->setData(model->index(next, c), bold, Qt::FontRole);
        }
        for (const orx::_exif_tag_info& tag : image->exif->tagList) {
            ++next;
            model->insertRow(next);
            set(next, QString::fromLatin1(tag.name.c_str()), QString::fromLatin1(tag.value.c_str()));
        }
    }
    treeView->resizeColumnToContents(0);
}

void PicInfoDialog::showEvent(QShowEvent* event)
{
    if (!image) {
        QTimer::singleShot(0, this, &QDialog::reject);
        return;
    }
    fill();
    QDialog::showEvent(event);
}
