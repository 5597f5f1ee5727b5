/*
 * Builds an override style sheet from a page's font variables by cutting unavailable families off
 * the front of each stack. The scan takes the body of the root rule, walks its "--font-"
 * declarations, splits each value into entries and asks the caller's callback about one family at
 * a time until one may exist. The pieces are views into the caller's text; the returned sheet is a
 * copy. A name that cannot be read with certainty counts as present, so the cut stops there.
 */
#include "font_stacks.h"

#include <array>
#include <vector>

namespace pendyx {

namespace {

constexpr std::array<std::string_view, 13> kGenericFamilies = {
    "serif",     "sans-serif", "monospace", "cursive",  "fantasy",   "system-ui", "math",
    "emoji",     "fangsong",   "ui-serif",  "ui-sans-serif", "ui-monospace", "ui-rounded"};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// The table is in lower case, so only the entry is folded. "Sans-Serif" matches; a quoted generic
// name does not, since its quotes are still there.
bool is_generic(std::string_view entry) {
  for (std::string_view g : kGenericFamilies) {
    if (g.size() != entry.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < g.size() && same; ++i) same = lower(entry[i]) == g[i];
    if (same) return true;
  }
  return false;
}

// The family an entry names: a quoted string without its quotes, or
// identifiers joined by single spaces; empty for what the check cannot
// read for sure (escapes, functions, an open quote).
std::string family_name(std::string_view entry) {
  if (entry.find_first_of("\\()") != std::string_view::npos) return {};
  // Reading the first character needs a non-empty entry, which trimmed_value ensures before it
  // calls.
  if (entry.front() == '"' || entry.front() == '\'') {
    if (entry.size() < 2 || entry.back() != entry.front()) return {};
    std::string_view inner = entry.substr(1, entry.size() - 2);
    if (inner.find(entry.front()) != std::string_view::npos) return {};
    return std::string(inner);
  }
  if (entry.find_first_of("\"'") != std::string_view::npos) return {};
  std::string name;
  bool gap = false;
  for (char c : entry) {
    if (is_space(c)) {
      gap = true;
      continue;
    }
    // A gap is written only once another character follows, so a run of blanks inside a name
    // becomes one space.
    if (gap && !name.empty()) name += ' ';
    gap = false;
    name += c;
  }
  return name;
}

// Top-level entries of a comma-separated value, with their offsets in it.
std::vector<std::pair<std::size_t, std::string_view>> split_entries(std::string_view value) {
  std::vector<std::pair<std::size_t, std::string_view>> entries;
  std::size_t start = 0;
  char quote = 0;
  for (std::size_t i = 0; i <= value.size(); ++i) {
    // A comma is imagined past the end, so the last entry is emitted by the same branch as the
    // others.
    char c = i < value.size() ? value[i] : ',';
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ',') {
      entries.emplace_back(start, value.substr(start, i - start));
      start = i + 1;
    }
  }
  return entries;
}

// The body of the first ":root" rule whose selector is ":root" alone.
std::string_view root_rule(std::string_view css) {
  std::size_t at = 0;
  while ((at = css.find(":root", at)) != std::string_view::npos) {
    // Rejects compound selectors such as "html:root"; the brace test below rejects ":root.dark"
    // and selector lists.
    bool selector_starts = at == 0 || is_space(css[at - 1]) || css[at - 1] == '/' || css[at - 1] == '}';
    std::size_t open = at + 5;
    while (open < css.size() && is_space(css[open])) ++open;
    if (selector_starts && open < css.size() && css[open] == '{') {
      std::size_t close = css.find('}', open);
      if (close == std::string_view::npos) return {};
      return css.substr(open + 1, close - open - 1);
    }
    at += 5;
  }
  return {};
}

// The stack from its first family that may be found; empty when that is
// its first.
std::string_view trimmed_value(std::string_view value, const FamilyMissing& missing) {
  auto entries = split_entries(value);
  // A generic family must close the stack, so a cut still leaves one, and a lone value such as
  // "14px" is skipped.
  if (entries.size() < 2 || !is_generic(trim(entries.back().second))) return {};
  for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
    std::string_view entry = trim(entries[i].second);
    // The offset lets the rest be taken from the original text, quotes and commas included. With A
    // and B missing from "A, B, C, serif", the loop stops at i = 2 and returns "C, serif";
    // stopping at 0 means nothing changes.
    if (entry.empty() || is_generic(entry)) return i == 0 ? std::string_view{} : trim(value.substr(entries[i].first));
    std::string name = family_name(entry);
    if (name.empty() || !missing(name)) return i == 0 ? std::string_view{} : trim(value.substr(entries[i].first));
  }
  return trim(value.substr(entries.back().first));
}

}  // namespace

std::string trimmed_font_stacks(std::string_view css, const FamilyMissing& missing) {
  std::string_view body = root_rule(css);
  std::string declarations;
  std::size_t at = 0;
  while ((at = body.find("--font-", at)) != std::string_view::npos) {
    std::size_t colon = body.find(':', at);
    std::size_t end = body.find(';', at);
    if (colon == std::string_view::npos || end == std::string_view::npos || colon > end) break;
    std::string_view property = trim(body.substr(at, colon - at));
    std::string_view value = body.substr(colon + 1, end - colon - 1);
    // Moved on before the skips below, or a skipped declaration would be found again without end.
    at = end + 1;
    if (property.find_first_of(" \t\n/*") != std::string_view::npos || value.find("/*") != std::string_view::npos) continue;
    std::string_view cut = trimmed_value(value, missing);
    if (cut.empty()) continue;
    declarations += "  ";
    declarations += property;
    declarations += ": ";
    declarations += cut;
    declarations += ";\n";
  }
  if (declarations.empty()) return {};
  // Two pseudo-classes outweigh the page's own ":root", whatever the order.
  return ":root:root {\n" + declarations + "}\n";
}

}  // namespace pendyx
