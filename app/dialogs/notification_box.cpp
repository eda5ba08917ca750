/*
 * Puts an extra check box into the grid of a standard QMessageBox, just above its buttons, and
 * reports its state once the modal box has closed.
 */
#include "app/dialogs/notification_box.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QMessageBox>

bool NotificationBox::show(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
    auto* check = new QCheckBox(QObject::tr("Diesen Hinweis nicht mehr anzeigen"), &box);
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    auto* buttons = box.findChild<QDialogButtonBox*>();
    const int at = grid && buttons ? grid->indexOf(buttons) : -1;
    if (at >= 0) {
        int row, column, rows, columns;
        grid->getItemPosition(at, &row, &column, &rows, &columns);
        // takeAt hands the button item over without deleting it, so it can return one row lower.
        QLayoutItem* item = grid->takeAt(at);
        grid->addWidget(check, row, column, rows, columns, Qt::AlignLeft | Qt::AlignTop);
        grid->addItem(item, row + 1, column, rows, columns);
    } else {
        // Hidden, the check box stays unticked and the result is false.
        check->hide();
    }
    box.exec();
    return check->isChecked();
}
