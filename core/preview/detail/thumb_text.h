#pragma once
// Filling the thumbnail view's translated count texts. Private to core/preview.

#include <string>

namespace orx::detail {

// The pattern with its %d replaced by count and %% by %; nothing is handed
// to printf, so a damaged translation stays harmless.
std::wstring formatCount(const std::wstring& pattern, int count);

} // namespace orx::detail
