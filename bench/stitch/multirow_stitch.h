#pragma once
// The --multirow road of orx-stitch, on the options of its one command-line
// reader; returns the process exit code.
#include "bench/stitch/cli.h"

int stitchMultirowMain(const orxcli::Options& options);
