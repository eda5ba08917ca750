#pragma once
// The image-format registry's ends in the shell services: on the first show
// the registry loads the format modules from the folder "io" beside the
// program; a missing module or a missing required format is named and ends
// the program. Connected only once the registry is part of the build;
// before that the services stay unset and the program runs without formats.

struct ShellServices;

// Fills the unset format ends of `s`; true when the registry is built in.
bool connectFormatServices(ShellServices& s);
