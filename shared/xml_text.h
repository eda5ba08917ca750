#pragma once
// The escape shared by every XML and HTML text this program writes: the four
// characters that end a text or an attribute value.

#include <string>
#include <string_view>

namespace orx {

std::string xmlEscaped(std::string_view text);

} // namespace orx
