/*
 * Turns the compiled-in configuration into an AppContext and throws ContextError at the first
 * missing or malformed value, so a half-built context never reaches the caller. Texts are copied
 * into the context, but the assets are kept by pointer and the icons as a span; both tables must
 * outlive it, as the generated ones used by build_context do.
 */
#include "context.h"

#include <charconv>

namespace pendyx {

std::optional<Version> parse_version(std::string_view text) {
  int parts[3] = {0, 0, 0};
  std::size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    std::size_t end = text.find('.', pos);
    if (i == 2) end = text.size();
    if (end == std::string_view::npos || end == pos) return std::nullopt;
    std::string_view digits = text.substr(pos, end - pos);
    // "1.05.0" is refused, while a single "0" is fine.
    if (digits.size() > 1 && digits[0] == '0') return std::nullopt;
    for (char c : digits)
      if (c < '0' || c > '9') return std::nullopt;
    // The digit check comes first because from_chars would accept a minus sign. What is left for
    // it to catch is a number too large for int, such as 2147483648.
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), parts[i]);
    if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
    pos = end + 1;
  }
  return Version{parts[0], parts[1], parts[2]};
}

namespace {

std::string required(const char* value, const char* what) {
  // Null and empty both count as missing. The null test must come first, since the second one
  // reads through the pointer.
  if (value == nullptr || *value == '\0') throw ContextError(std::string("missing ") + what);
  return value;
}

}  // namespace

AppContext build_context_from(const ConfigSource& s, const AssetTable& assets, std::span<const IconImage> icons) {
  AppContext c;
  c.package.product_name = required(s.product_name, "product name");
  c.package.version_text = required(s.version, "version");
  std::optional<Version> v = parse_version(c.package.version_text);
  if (!v) throw ContextError("malformed version \"" + c.package.version_text + "\"");
  c.package.version = *v;
  c.package.authors = required(s.authors, "authors");
  c.package.description = required(s.description, "description");
  c.package.package_name = required(s.package_name, "package name");
  c.identifier = required(s.identifier, "identifier");
  c.maker_domain = required(s.maker_domain, "maker domain");
  c.scheme = required(s.scheme, "scheme");
  c.origin = c.scheme + "://" + required(s.host, "host");

  std::string page = required(s.window_page, "window page");
  if (page.find("://") != std::string::npos) throw ContextError("the window page must lie inside the page root");
  while (!page.empty() && page.front() == '/') page.erase(page.begin());
  // Leading slashes are gone by now, so "/index.html" and "index.html" give the same address, with
  // one slash after the origin.
  c.start_uri = c.origin + "/" + page;

  WindowOptions& w = c.window;
  w.label = required(s.window_label, "window label");
  w.title = required(s.window_title, "window title");
  w.width = s.width;
  w.height = s.height;
  w.min_width = s.min_width;
  w.min_height = s.min_height;
  // A minimum of 0 is allowed, but the window's own size must be positive.
  if (w.width <= 0 || w.height <= 0 || w.min_width < 0 || w.min_height < 0)
    throw ContextError("malformed window size");
  w.decorations = s.decorations;
  w.transparent = s.transparent;
  w.shadow = s.shadow;
  w.resizable = s.resizable;
  w.visible = s.visible;
  w.focused = s.focused;

  // Checked here so that a build without its start page fails while the context is assembled, not
  // when the page is first loaded.
  if (!assets.find(kStartPage)) throw ContextError("the page assets have no start page");
  c.assets = &assets;
  c.icons = icons;
  return c;
}

AppContext build_context() {
  return build_context_from(generated::kConfig, generated::kPageAssets, generated::kAppIcons);
}

}  // namespace pendyx
