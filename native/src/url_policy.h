// Which URLs open_external_url hands to the system's default handler.
#pragma once

#include <optional>
#include <string>

#include "platform.h"

namespace pendyx {

// What to open, or why not: http, https, mailto and file (any letter case) pass; a "file" URL becomes a
// local path and must name no host or "localhost".
Answer<OpenTarget> decide_external_url(const std::string& url);

// A navigation the page may not make itself (a link to a web site, a new
// window) opens with the system's handler when it is a web or mail address.
std::optional<OpenTarget> external_target_for_navigation(const std::string& uri);

}  // namespace pendyx
