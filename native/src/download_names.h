// Where a download the page starts is saved: a plain, unique name in the
// user's download folder, whatever name the page or a server suggests.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace pendyx {

// The last path segment with control characters, leading dots and blanks
// removed, valid UTF-8, at most 200 bytes; "download" when nothing is left.
std::string safe_download_name(const std::string& suggested);

// "name.ext" in `folder`, else "name (1).ext", "name (2).ext", ... for the
// first that `exists` says is free.
std::filesystem::path unique_download_path(const std::filesystem::path& folder, const std::string& name,
                                           const std::function<bool(const std::filesystem::path&)>& exists);

}  // namespace pendyx
