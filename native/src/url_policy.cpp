/*
 * Decides from the scheme whether a URL may be opened outside the program, and in which form.
 * decide_external_url passes file URLs on to decide_file_url, which turns them into a local path;
 * the other allowed ones keep their text as given. external_target_for_navigation narrows that
 * answer further.
 */
#include "url_policy.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "text_utf8.h"

namespace pendyx {

namespace {

constexpr std::array<std::string_view, 4> kAllowedSchemes = {"http", "https", "mailto", "file"};

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

Answer<OpenTarget> refuse(std::string error) { return Answer<OpenTarget>::failed(std::move(error)); }

Answer<OpenTarget> decide_file_url(const std::string& url) {
  gchar* host = nullptr;
  GError* error = nullptr;
  // Percent escapes are decoded here, so the path can hold bytes that are not UTF-8, such as one
  // from %FF; hence the check further down.
  gchar* path = g_filename_from_uri(url.c_str(), &host, &error);
  if (!path) {
    std::string text = error ? error->message : "invalid file URL";
    g_clear_error(&error);
    return refuse(text);
  }
  std::string local(path);
  std::string host_name = host ? host : "";
  g_free(path);
  g_free(host);
  if (!host_name.empty() && lower(host_name) != "localhost") {
    return refuse("the file URL \"" + url + "\" names a host other than this computer: " + host_name);
  }
  if (!is_valid_utf8(local)) {
    return refuse("the file URL \"" + url + "\" does not decode to valid Unicode text");
  }
  return Answer<OpenTarget>::of(OpenTarget{true, local});
}

}  // namespace

Answer<OpenTarget> decide_external_url(const std::string& url) {
  const auto colon = url.find(':');
  const std::string scheme = colon == std::string::npos ? "" : url.substr(0, colon);
  const std::string wanted = lower(scheme);
  const bool allowed = colon != std::string::npos &&
                       std::find(kAllowedSchemes.begin(), kAllowedSchemes.end(), wanted) != kAllowedSchemes.end();
  if (!allowed) {
    if (colon == std::string::npos) return refuse("URL scheme not allowed: the URL names no scheme");
    return refuse("URL scheme not allowed: \"" + scheme + "\"");
  }
  if (wanted == "file") return decide_file_url(url);
  return Answer<OpenTarget>::of(OpenTarget{false, url});
}

std::optional<OpenTarget> external_target_for_navigation(const std::string& uri) {
  Answer<OpenTarget> decision = decide_external_url(uri);
  // File URLs can pass decide_external_url but stop here, with the same empty answer as a refused
  // scheme.
  if (!decision.ok() || decision->is_local_path) return std::nullopt;
  return decision.value();
}

}  // namespace pendyx
