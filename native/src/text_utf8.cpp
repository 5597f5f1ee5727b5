/*
 * Turns bytes of unknown encoding into valid UTF-8. The first two bytes decide whether
 * clipboard_text converts them as UTF-16 or hands them to make_valid_utf8, which is also the
 * fallback when that conversion fails. clipboard_source_url builds on the resulting text and keeps
 * at most one line of it.
 */
#include "text_utf8.h"

#include <glib.h>

#include <cctype>

namespace pendyx {

bool is_valid_utf8(std::string_view bytes) {
  return g_utf8_validate_len(bytes.data(), static_cast<gsize>(bytes.size()), nullptr);
}

std::string make_valid_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

namespace {

// UTF-16 code units of `bytes` (an odd last byte dropped) as UTF-8.
std::string utf16_to_utf8(std::string_view bytes, bool little_endian) {
  // Units are put together byte by byte, so the host's byte order does not matter: little-endian
  // 41 00 gives 0x0041, as does big-endian 00 41.
  std::u16string units;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto lo = static_cast<unsigned char>(bytes[little_endian ? i : i + 1]);
    const auto hi = static_cast<unsigned char>(bytes[little_endian ? i + 1 : i]);
    units.push_back(static_cast<char16_t>(lo | (hi << 8)));
  }
  glong written = 0;
  gchar* text = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(units.data()), static_cast<glong>(units.size()),
                                nullptr, &written, nullptr);
  // An unpaired surrogate makes the conversion fail; the raw bytes are then read as UTF-8.
  if (!text) return make_valid_utf8(bytes);
  std::string out(text, static_cast<size_t>(written));
  g_free(text);
  return out;
}

}  // namespace

std::string clipboard_text(std::string_view bytes) {
  std::string out;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    out = utf16_to_utf8(bytes.substr(2), true);
  } else if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
             static_cast<unsigned char>(bytes[1]) == 0xFF) {
    out = utf16_to_utf8(bytes.substr(2), false);
  } else if (bytes.size() >= 2 && bytes[0] != '\0' && bytes[1] == '\0') {
    // Without a byte order mark, 68 00 is taken for a little-endian "h"; this catches only text
    // whose first unit lies between 0x01 and 0xFF.
    out = utf16_to_utf8(bytes, true);
  } else {
    out = make_valid_utf8(bytes);
  }
  while (!out.empty() && out.back() == '\0') out.pop_back();
  return out;
}

std::string clipboard_source_url(std::string_view bytes) {
  const std::string text = clipboard_text(bytes);
  const std::string_view line = trim_blanks(std::string_view(text).substr(0, text.find_first_of("\r\n")));
  auto starts = [&](std::string_view scheme) {
    if (line.size() <= scheme.size()) return false;
    for (size_t i = 0; i < scheme.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(line[i])) != scheme[i]) return false;
    }
    return true;
  };
  if (!starts("http://") && !starts("https://")) return {};
  // The explicit length keeps the NUL in the set; without it the literal would end there.
  if (line.find_first_of(std::string_view(" \t\0", 3)) != std::string_view::npos) return {};
  return std::string(line);
}

std::string_view trim_blanks(std::string_view text) {
  constexpr std::string_view blanks = " \t\n\r\v\f";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(blanks);
  // For " ab " first is 1 and last is 2, which leaves 2 characters, still a view into the caller's
  // text.
  return text.substr(first, last - first + 1);
}

}  // namespace pendyx
