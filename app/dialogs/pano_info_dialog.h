#pragma once
// PanoInfoDialog: a read-only report on a project (finished or not, size,
// pixels, uncompressed file size, focal length, angles, vertical range,
// lens and vignetting of the first image, images used, colour depth,
// projection, aspect ratio, working profile, file names) with a button that
// copies it as plain text. The opener sets `document` before exec(); without
// one the dialog closes at once. GUI thread only.

#include "ui_panoinfodialog.h"

#include <QDialog>

#include <utility>
#include <vector>

class QStandardItemModel;

namespace orx {
class PanoramaBase;
}

class PanoInfoDialog : public QDialog, public Ui::PanoInfoDialog {
    Q_OBJECT
public:
    explicit PanoInfoDialog(QWidget* parent);
    ~PanoInfoDialog() override;

    orx::PanoramaBase* document = nullptr; // not owned
    QStandardItemModel* table = nullptr;

    // The report's rows (label, value) in table order, without the trailing
    // empty rows; `bold` receives the index of the heading row.
    static std::vector<std::pair<QString, QString>> report(orx::PanoramaBase* doc, int* bold = nullptr);
    // The lens and vignetting rows of image 0.
    static std::pair<QString, QString> lensRow(orx::PanoramaBase* doc);
    static std::pair<QString, QString> vignettingRow(orx::PanoramaBase* doc);
    // The clipboard text of the shown table.
    QString clipboardText() const;
    void build();

public slots:
    void on_OkButton_clicked();
    void on_ClipboardButton_clicked();

protected:
    void showEvent(QShowEvent* event) override;
};
