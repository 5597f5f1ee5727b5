// The page's files, compiled into the program as Brotli streams, and how a
// request on the private scheme is answered from them.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform.h"

namespace pendyx {

struct AssetRecord {
  const char* path;            // begins with "/", e.g. "/shared/global.css"
  const unsigned char* data;   // one Brotli stream
  std::size_t size;            // stored bytes
  std::size_t raw_size;        // bytes once decompressed
};

// Records sorted by path (the generator writes them so).
class AssetTable {
 public:
  constexpr AssetTable() = default;
  constexpr explicit AssetTable(std::span<const AssetRecord> records) : records_(records) {}

  const AssetRecord* find(std::string_view path) const;  // exact match only
  // Lookup with the fallbacks: "" means the start page; then path + ".html",
  // path + "/index.html", and last "/index.html".
  const AssetRecord* resolve(std::string_view path) const;
  std::span<const AssetRecord> records() const { return records_; }

 private:
  std::span<const AssetRecord> records_;
};

inline constexpr std::string_view kStartPage = "/index.html";

// Decompresses a record in full; nullopt when the stream is damaged.
std::optional<std::string> decompress(const AssetRecord& record);

// Content type by the path's extension; text types carry "; charset=utf-8".
// Empty for an extension it does not know.
std::string content_type_for(std::string_view path);

// The policy sent with every page answer: scripts from the app itself only.
extern const char* const kContentSecurityPolicy;

// "%41" -> "A"; a malformed escape is kept as it is.
std::string percent_decode(std::string_view text);

// The answer to a request that is not for the app's origin.
SchemeAnswer refused_answer();

// Answers one request of the web view from `table`.
SchemeAnswer serve_asset(const AssetTable& table, const std::string& path);

}  // namespace pendyx
