/*
 * Fans a single call out to the five topic binders, handing each the same ShellServices.
 */
#include "app/shell/mainwindow/dialogs_binding.h"

#include "app/shell/mainwindow/shell_services.h"

void connectDialogServices(ShellServices& s)
{
    connectPreferencesActions(s);
    connectInfoActions(s);
    connectHelpActions(s);
    connectImportActions(s);
    connectMaskActions(s);
}
