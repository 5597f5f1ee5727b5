// The application context: everything the host is configured with, compiled
// in from config/app.json by the build (tools/contextgen.cpp) and assembled
// once at start-up by `build_context`. Nothing is read at run time.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "assets.h"
#include "platform.h"

namespace pendyx {

struct Version {
  int major = 0, minor = 0, patch = 0;
  bool operator==(const Version&) const = default;
};

// "1.5.0" -> {1, 5, 0}; nullopt unless it is three plain decimal numbers.
std::optional<Version> parse_version(std::string_view text);

struct PackageInfo {
  std::string product_name;
  std::string version_text;
  Version version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// The configuration as the build wrote it: plain texts and numbers.
struct ConfigSource {
  const char* product_name;
  const char* version;
  const char* authors;
  const char* description;
  const char* package_name;
  const char* identifier;    // reverse-domain application id, also the D-Bus name
  const char* maker_domain;  // names the oldest legacy data folder
  const char* scheme;        // private scheme of the page's origin
  const char* host;
  const char* window_label;
  const char* window_page;   // a path inside the page root
  const char* window_title;
  int width, height, min_width, min_height;
  bool decorations, transparent, shadow, resizable, visible, focused;
};

struct AppContext {
  PackageInfo package;
  std::string identifier;
  std::string maker_domain;
  std::string scheme;
  std::string origin;     // "pendyx://localhost"
  std::string start_uri;  // origin + "/" + page
  WindowOptions window;
  const AssetTable* assets = nullptr;
  std::span<const IconImage> icons;
};

struct ContextError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Assembles the context from `source`; throws ContextError on a malformed value.
AppContext build_context_from(const ConfigSource& source, const AssetTable& assets,
                              std::span<const IconImage> icons);

// The program's own context, from the generated configuration and assets.
AppContext build_context();

namespace generated {
extern const ConfigSource kConfig;
extern const AssetTable kPageAssets;
extern const std::span<const IconImage> kAppIcons;
}  // namespace generated

}  // namespace pendyx
