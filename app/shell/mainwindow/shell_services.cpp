/*
 * Holds the one hook table, built on the first call.
 */
#include "app/shell/mainwindow/shell_services.h"

ShellServices& shellServices()
{
    static ShellServices services;
    return services;
}
