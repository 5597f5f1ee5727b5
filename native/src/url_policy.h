// Which URLs open_external_url hands to the system's default handler.
#pragma once

#include <optional>
#include <string>

#include "commands.h"

namespace pendyx {

struct UrlDecision {
  std::optional<OpenTarget> target;  // what to open, when allowed
  std::string error;                 // why not, otherwise
};

// http, https, mailto and file (any letter case) pass; a "file" URL becomes a
// local path and must name no host or "localhost".
UrlDecision decide_external_url(const std::string& url);

}  // namespace pendyx
