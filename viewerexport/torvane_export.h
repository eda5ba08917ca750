#pragma once
// libtorvane is built with hidden visibility: only its entry points, marked
// with this, are exported. Everything else stays inside the library; tests
// reach it through the static form orx_viewerexport_static.

#define ORX_TORVANE_EXPORT __attribute__((visibility("default")))
