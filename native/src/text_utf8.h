// Small UTF-8 helpers shared by the command code.
#pragma once

#include <string>
#include <string_view>

namespace pendyx {

bool is_valid_utf8(std::string_view bytes);

// Replaces every byte sequence that is not valid UTF-8 with U+FFFD.
std::string make_valid_utf8(std::string_view bytes);

// A clipboard target's bytes as UTF-8 text: UTF-16 (with a byte order
// mark, or little-endian as browsers write their private targets) is
// converted, anything else made valid UTF-8; trailing NULs are dropped.
std::string clipboard_text(std::string_view bytes);

// The page address a clipboard target names (its first line), when it is
// an http or https address; else empty.
std::string clipboard_source_url(std::string_view bytes);

// Blanks at both ends removed (space, tab, line breaks, vertical tab, form feed).
std::string_view trim_blanks(std::string_view text);

}  // namespace pendyx
