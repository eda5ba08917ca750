/*
 * Builds the notice from its form, then scales it with dpiScale.
 */
#include "app/dialogs/formats_dialog.h"

#include "app/shell/dpi_scale.h"

FormatsDialog::FormatsDialog(QWidget* parent) : QDialog(parent)
{
    setupUi(this);
    dpiScale(this, false);
}
