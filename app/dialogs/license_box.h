#pragma once
// Message-box look-alike for texts too long for a message box: a standard
// icon, the text in a scrolling area and a row of standard buttons, in a
// modal window of at least 640 x 320 pixels (before dialog scaling). Shows
// only; reads and stores nothing. GUI thread only.

#include <QDialog>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPixmap>

class QAbstractButton;
class QLabel;
class QPushButton;
class QShowEvent;

class LicenseBox : public QDialog {
    Q_OBJECT
public:
    LicenseBox(QMessageBox::Icon icon, const QString& title, const QString& text,
               QDialogButtonBox::StandardButtons buttons, QWidget* parent);
    ~LicenseBox() override;

    // Modal box with the information icon; returns the standard-button code
    // of the button that closed it, 0 when the window was closed otherwise.
    static int licenseInformation(QWidget* parent, const QString& title, const QString& text,
                                  QDialogButtonBox::StandardButtons buttons,
                                  QDialogButtonBox::StandardButton defaultButton);

    // Makes `button` the default and gives it the focus; nothing when it is
    // not one of the box's buttons.
    void setDefaultButton(QPushButton* button);
    void setDefaultButton(QDialogButtonBox::StandardButton which);

    // The style's picture for an icon kind at the message-box icon size;
    // an empty picture for NoIcon.
    QPixmap standardIcon(QMessageBox::Icon icon);

    QLabel* textLabel = nullptr;
    QDialogButtonBox* buttonRow = nullptr;

public slots:
    void handle_buttonClicked(QAbstractButton* button);

protected:
    void showEvent(QShowEvent* event) override;
};
