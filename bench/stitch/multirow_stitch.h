#pragma once
// The --multirow road of orx-stitch: argv as the program got it (the
// option may stand anywhere); returns the process exit code.
int stitchMultirowMain(int argc, char** argv);
