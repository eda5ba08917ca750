#pragma once
// The editors opened from the main window, the tool window and the
// multi-row views: the mask editor, the fisheye crop-circle editor, the
// control-point editor, and the hotspot handler that the tool window's
// hotspot panel primes.

struct ShellServices;

void connectEditingActions(ShellServices& s);
