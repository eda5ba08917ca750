#pragma once
// The image-format registry's hooks in the shell services: on the first show
// the registry loads the format modules from the folder "io" beside the
// program; a missing module or a missing required format is named and ends
// the program.

struct ShellServices;

// Fills the unset format hooks of `s`.
void connectFormatServices(ShellServices& s);
