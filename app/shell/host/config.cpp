#include "app/shell/host/config.h"

namespace orx {

_CONFIG::_CONFIG() = default;
_CONFIG::~_CONFIG() = default;

// Constant-initialised, so core code that runs before start-up fills the
// callback table still sees the right block.
_STITCHCONFIG* sconfig = &::config.stitch;

} // namespace orx

orx::_CONFIG config;
