/*
 * Hands the process arguments to orravixMain and returns its result.
 */
#include "app/shell/mainwindow/startup.h"

int main(int argc, char** argv)
{
    return orravixMain(argc, argv);
}
