/*
 * Turns a request path from the web view into a complete answer taken from the asset table.
 * serve_asset undoes the percent escapes, resolves the path to a record, unpacks that record's
 * Brotli stream and then picks a content type; when no bytes come out, the answer becomes a 404.
 * Served and refused answers both start from page_answer, so they carry the same policy and cache
 * headers. Nothing is kept between calls: each request decompresses its file anew.
 */
#include "assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

namespace pendyx {

const char* const kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob: https:; media-src 'self' data: blob:; font-src 'self' data:; "
    "connect-src 'self'; object-src 'none'; base-uri 'none'; frame-ancestors 'none'";

const AssetRecord* AssetTable::find(std::string_view path) const {
  // The binary search needs the records in the byte order of string_view's "<"; in a table sorted
  // otherwise it would miss paths that are there. It stops at the first path not less than the
  // wanted one, which may be a different path, hence the equality test.
  auto it = std::lower_bound(records_.begin(), records_.end(), path,
                             [](const AssetRecord& r, std::string_view p) { return std::string_view(r.path) < p; });
  if (it == records_.end() || std::string_view(it->path) != path) return nullptr;
  return &*it;
}

const AssetRecord* AssetTable::resolve(std::string_view path) const {
  if (path.empty()) return find(kStartPage);
  std::string p(path);
  // "/about" is tried as "/about", "/about.html" and "/about/index.html". For "/" the third try is
  // "//index.html", which is not the start page's path, so the last line serves it. The result is
  // null only when the table has no start page.
  for (const std::string& candidate : {p, p + ".html", p + "/index.html"}) {
    if (const AssetRecord* r = find(candidate)) return r;
  }
  return find(kStartPage);
}

std::optional<std::string> decompress(const AssetRecord& record) {
  std::string out(record.raw_size, '\0');
  // Goes in as the room available and comes back as the bytes written. A stream longer than
  // raw_size fails in the decoder; a shorter one is caught by the comparison after it.
  std::size_t out_size = out.size();
  // An empty file compresses to a stream that still has to decode to nothing.
  auto* dst = reinterpret_cast<uint8_t*>(out.empty() ? nullptr : out.data());
  // Gives the decoder a valid address for an empty file; the room stays 0, so nothing is written
  // to it.
  uint8_t dummy = 0;
  if (BrotliDecoderDecompress(record.size, record.data, &out_size, dst ? dst : &dummy) != BROTLI_DECODER_RESULT_SUCCESS)
    return std::nullopt;
  if (out_size != record.raw_size) return std::nullopt;
  return out;
}

namespace {

struct TypeRow {
  std::string_view extension;
  std::string_view type;
};

constexpr TypeRow kTypes[] = {
    {".html", "text/html; charset=utf-8"},
    {".htm", "text/html; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".json", "application/json; charset=utf-8"},
    {".txt", "text/plain; charset=utf-8"},
    {".md", "text/markdown; charset=utf-8"},
    {".svg", "image/svg+xml; charset=utf-8"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
    {".ttf", "font/ttf"},
    {".mp3", "audio/mpeg"},
    {".ogg", "audio/ogg"},
    {".wav", "audio/wav"},
};

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string content_type_for(std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Looked for in the last name only, so "/v1.2/readme" has no extension. The dot stays part of
  // the extension, as in the table.
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string ext = lower(name.substr(dot));
  for (const TypeRow& row : kTypes)
    if (row.extension == ext) return std::string(row.type);
  return {};
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must be there: a "%4" at the end is copied as it stands. "%41" gives 4 * 16 + 1
    // = 65, "A". Decoded text is not read again, so "%2541" becomes "%41".
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

namespace {

SchemeAnswer page_answer() {
  SchemeAnswer answer;
  answer.headers.push_back({"Content-Security-Policy", kContentSecurityPolicy});
  answer.headers.push_back({"Cache-Control", "no-store"});
  return answer;
}

SchemeAnswer not_found(SchemeAnswer answer) {
  answer.status = 404;
  answer.content_type = "text/plain; charset=utf-8";
  answer.body = std::make_shared<const std::string>("not found");
  return answer;
}

}  // namespace

SchemeAnswer refused_answer() { return not_found(page_answer()); }

SchemeAnswer serve_asset(const AssetTable& table, const std::string& raw_path) {
  std::string path = percent_decode(raw_path);
  SchemeAnswer answer = page_answer();
  const AssetRecord* record = table.resolve(path);
  std::optional<std::string> bytes;
  if (record) bytes = decompress(*record);
  // Past this point record is not null, because bytes are only ever set from a record; the type
  // fallback relies on that.
  if (!bytes) return not_found(std::move(answer));
  // The requested path names the type; a path without a known extension
  // (such as "/") takes the type of the record it fell back to.
  answer.content_type = content_type_for(path);
  if (answer.content_type.empty()) answer.content_type = content_type_for(record->path);
  if (answer.content_type.empty()) answer.content_type = "application/octet-stream";
  answer.body = std::make_shared<const std::string>(std::move(*bytes));
  return answer;
}

}  // namespace pendyx
