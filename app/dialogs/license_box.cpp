/*
 * Shows a modal message box whose text scrolls, for texts too long for an ordinary one. The static
 * call builds the box on the stack, sets the default button and blocks in exec(). A click in the
 * button row ends the dialog with that button's standard value, which exec() then returns; closing
 * the window or pressing Escape gives 0, the value of NoButton.
 */
#include "app/dialogs/license_box.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>

#include "app/shell/dpi_scale.h"

LicenseBox::LicenseBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                       QDialogButtonBox::StandardButtons buttons, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint)
{
    textLabel = new QLabel;
    textLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    textLabel->setOpenExternalLinks(true);
    textLabel->setContentsMargins(2, 0, 0, 0);
    textLabel->setIndent(9);

    auto* scrollArea = new QScrollArea;
    scrollArea->setWidget(textLabel);
    // Lets the label grow to fill the view; text larger than the view scrolls.
    scrollArea->setWidgetResizable(true);

    auto* iconLabel = new QLabel;
    iconLabel->setPixmap(standardIcon(icon));
    iconLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    buttonRow = new QDialogButtonBox(buttons, Qt::Horizontal);
    buttonRow->setCenterButtons(style()->styleHint(QStyle::SH_MessageBox_CenterButtons, nullptr, this));
    connect(buttonRow, &QDialogButtonBox::clicked, this, &LicenseBox::handle_buttonClicked);

    auto* grid = new QGridLayout;
    // The icon and the button row share cell (1, 0): the icon is held at the top, and the row
    // spans both columns so that it uses the full width.
    grid->addWidget(iconLabel, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(scrollArea, 0, 1, 1, 1);
    grid->addWidget(buttonRow, 1, 0, 1, 2);
    // The layout sets no size limits of its own, so the explicit minimum below decides.
    grid->setSizeConstraint(QLayout::SetNoConstraint);
    setLayout(grid);

    if (!title.isEmpty() || !text.isEmpty()) {
        setWindowTitle(title);
        textLabel->setText(text);
    }

    setModal(true);
    setMinimumSize(640, 320);
    resize(640, 320);
    dpiScale(this, false);
}

LicenseBox::~LicenseBox() = default;

int LicenseBox::licenseInformation(QWidget* parent, const QString& title, const QString& text,
                                   QDialogButtonBox::StandardButtons buttons,
                                   QDialogButtonBox::StandardButton defaultButton)
{
    LicenseBox box(QMessageBox::Information, title, text, buttons, parent);
    box.setDefaultButton(defaultButton);
    return box.exec();
}

void LicenseBox::setDefaultButton(QPushButton* button)
{
    // Null arrives here when the overload below is given a standard button that the row lacks; the
    // default then stays as it was.
    if (!button || !buttonRow->buttons().contains(button))
        return;
    button->setDefault(true);
    button->setFocus(Qt::OtherFocusReason);
}

void LicenseBox::setDefaultButton(QDialogButtonBox::StandardButton which)
{
    setDefaultButton(buttonRow->button(which));
}

void LicenseBox::handle_buttonClicked(QAbstractButton* button)
{
    done(buttonRow->standardButton(button));
}

// The size comes from the style's message box metric. NoIcon gives a null pixmap, which leaves the
// icon label empty.
QPixmap LicenseBox::standardIcon(QMessageBox::Icon icon)
{
    QStyle::StandardPixmap which;
    switch (icon) {
    case QMessageBox::Information: which = QStyle::SP_MessageBoxInformation; break;
    case QMessageBox::Warning: which = QStyle::SP_MessageBoxWarning; break;
    case QMessageBox::Critical: which = QStyle::SP_MessageBoxCritical; break;
    case QMessageBox::Question: which = QStyle::SP_MessageBoxQuestion; break;
    default: return QPixmap();
    }
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    return style()->standardIcon(which, nullptr, this).pixmap(size, size);
}

void LicenseBox::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
}
