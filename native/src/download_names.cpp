/*
 * Turns a suggested file name into one plain path segment, then finds a free path for it in a
 * folder. The first step works on text alone and has a fixed fallback; the second learns what is
 * taken only through the caller's callback. Both split a name at its last dot, so shortening and
 * numbering work on the stem.
 */
#include "download_names.h"

#include "text_utf8.h"

namespace pendyx {

namespace {

constexpr size_t kMaxNameBytes = 200;

// Cuts `text` to at most `limit` bytes without splitting a UTF-8 sequence.
std::string cut_utf8(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// "a.txt" -> {"a", ".txt"}; no extension when the dot is first or absent.
std::pair<std::string, std::string> split_extension(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {name, ""};
  return {name.substr(0, dot), name.substr(dot)};
}

}  // namespace

std::string safe_download_name(const std::string& suggested) {
  std::string name = suggested;
  const auto slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name = name.substr(slash + 1);

  std::string kept;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) kept += c;
  }
  // Repaired before the cut, since stepping back over continuation bytes finds a character's start
  // only in valid text.
  kept = make_valid_utf8(kept);

  // A name such as ".." becomes empty here and falls back to "download".
  const auto first = kept.find_first_not_of(". \t");
  kept = first == std::string::npos ? "" : kept.substr(first);
  kept = std::string(trim_blanks(kept));
  if (kept.empty()) return "download";

  if (kept.size() > kMaxNameBytes) {
    auto [stem, ext] = split_extension(kept);
    // With ".html" a 300-byte stem is cut to 195 bytes; an extension over 16 bytes is dropped
    // whole.
    if (ext.size() > 16) ext.clear();
    kept = cut_utf8(stem, kMaxNameBytes - ext.size()) + ext;
  }
  return kept;
}

std::filesystem::path unique_download_path(const std::filesystem::path& folder, const std::string& name,
                                           const std::function<bool(const std::filesystem::path&)>& exists) {
  std::filesystem::path candidate = folder / name;
  if (!exists(candidate)) return candidate;
  const auto [stem, ext] = split_extension(name);
  for (int n = 1;; ++n) {
    candidate = folder / (stem + " (" + std::to_string(n) + ")" + ext);
    if (!exists(candidate)) return candidate;
  }
}

}  // namespace pendyx
