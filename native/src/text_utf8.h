// Small UTF-8 helpers shared by the command code.
#pragma once

#include <string>
#include <string_view>

namespace pendyx {

bool is_valid_utf8(std::string_view bytes);

// Replaces every byte sequence that is not valid UTF-8 with U+FFFD.
std::string make_valid_utf8(std::string_view bytes);

// Blanks at both ends removed (space, tab, line breaks, vertical tab, form feed).
std::string_view trim_blanks(std::string_view text);

}  // namespace pendyx
