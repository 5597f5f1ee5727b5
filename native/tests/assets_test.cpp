/*
 * Checks how page files stored as Brotli streams are looked up, decompressed and served, together
 * with content types, percent decoding and the content security policy. Lookup and serving run on
 * a small table that is compressed in the test, so each expected body is known. The PageAssets
 * tests use the table generated at build time and compare it with the files on disk under the page
 * root. A request goes from path to record, then to decoded bytes, then to an answer with status,
 * type and headers.
 */
#include "assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "context.h"
#include "temp_folder.h"

namespace pendyx {
namespace {

namespace fs = std::filesystem;

std::string brotli(const std::string& raw) {
  // The size goes in as the capacity of the buffer and comes back as the number of bytes written.
  // The resize below relies on that second value to cut off the unused tail.
  std::size_t size = BrotliEncoderMaxCompressedSize(raw.size()) + 16;
  std::string out(size, '\0');
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                        reinterpret_cast<const uint8_t*>(raw.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// A small table built in the test: path -> content.
class SmallTable {
 public:
  // The map hands out its paths in ascending order, so the records come out sorted as the lookup
  // needs them.
  explicit SmallTable(std::map<std::string, std::string> files) {
    for (auto& [path, raw] : files) {
      paths_.push_back(path);
      streams_.push_back(brotli(raw));
      sizes_.push_back(raw.size());
    }
    // A second loop is needed because the records point into the strings. Filling paths_ and
    // streams_ can move their elements, and pointers taken during that time would dangle.
    for (std::size_t i = 0; i < paths_.size(); ++i)
      records_.push_back({paths_[i].c_str(), reinterpret_cast<const unsigned char*>(streams_[i].data()),
                          streams_[i].size(), sizes_[i]});
    table_ = AssetTable(records_);
  }
  const AssetTable& table() const { return table_; }

 private:
  // The records point into these two vectors, so neither may change once the constructor is done.
  // The records of a copied SmallTable would still point into the original.
  std::vector<std::string> paths_, streams_;
  std::vector<std::size_t> sizes_;
  std::vector<AssetRecord> records_;
  AssetTable table_;
};

const SmallTable& small() {
  // Built on the first call and kept until the program ends, so the reference and the records
  // found through it stay valid across tests.
  static const SmallTable t({{"/index.html", "start"},
                             {"/about.html", "about"},
                             {"/docs/index.html", "docs"},
                             {"/shared/global.css", "body{}"},
                             {"/empty.txt", ""}});
  return t;
}

std::string body_of(const std::string& request) {
  // The two markers keep a failed lookup apart from a failed decode, and neither matches the
  // content of a file in the table.
  const AssetRecord* r = small().table().resolve(request);
  return r ? decompress(*r).value_or("<damaged>") : "<none>";
}

TEST(AssetLookup, ExactThenHtmlThenIndexThenStartPage) {
  // "/docs" is tried as it stands, then as "/docs.html", and is found as "/docs/index.html".
  // "/../index.html" is not normalised: it matches nothing and gets the start page like any other
  // unknown path.
  const std::pair<const char*, const char*> rows[] = {
      {"", "start"},                   // an empty path is the start page
      {"/", "start"},
      {"/index.html", "start"},
      {"/about.html", "about"},
      {"/about", "about"},             // + ".html"
      {"/docs", "docs"},               // + "/index.html"
      {"/shared/global.css", "body{}"},
      {"/shared/GLOBAL.css", "start"},  // looked up exactly
      {"/missing.js", "start"},
      {"/../index.html", "start"},
      {"about.html", "start"},         // table paths begin with "/"
  };
  for (const auto& [request, expected] : rows) EXPECT_EQ(body_of(request), expected) << "request " << request;
}

// Decoding must give a string of length zero and not nullopt, which body_of would turn into
// "<damaged>".
TEST(AssetLookup, AnEmptyFileDecodesToNothing) { EXPECT_EQ(body_of("/empty.txt"), ""); }

TEST(AssetLookup, ADamagedStreamIsNotServed) {
  const unsigned char junk[] = {0xff, 0xff, 0xff, 0xff};
  const AssetRecord records[] = {{"/index.html", junk, sizeof junk, 10}};
  AssetTable table(records);
  EXPECT_EQ(decompress(records[0]), std::nullopt);
  // The path is in the table, so the lookup succeeds and the 404 can only come from the failed
  // decode.
  SchemeAnswer a = serve_asset(table, "/index.html");
  EXPECT_EQ(a.status, 404);
}

TEST(ContentType, ByExtension) {
  // The extension is compared without regard to case, unlike the table lookup. Only a dot in the
  // last path part counts, so "/dir.d/file" has no type, and an unknown extension gets an empty
  // one.
  const std::pair<const char*, const char*> rows[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/sidepanel/styles/frame.css", "text/css; charset=utf-8"},
      {"/shared/storage.js", "text/javascript; charset=utf-8"},
      {"/icons/icon-16.png", "image/png"},
      {"/icons/ICON.PNG", "image/png"},
      {"/data.json", "application/json; charset=utf-8"},
      {"/a.svg", "image/svg+xml; charset=utf-8"},
      {"/noextension", ""},
      {"/dir.d/file", ""},
      {"/archive.unknown", ""},
  };
  for (const auto& [path, type] : rows) EXPECT_EQ(content_type_for(path), type) << path;
}

TEST(ServeAsset, AnswersBytesTypeAndPolicy) {
  struct Row {
    const char* request;
    const char* body;
    const char* type;
  };
  // "%2E" is an encoded dot, so the last row works only if the path is decoded before both the
  // lookup and the choice of type.
  const Row rows[] = {
      {"/shared/global.css", "body{}", "text/css; charset=utf-8"},
      {"/", "start", "text/html; charset=utf-8"},        // no extension: the served page's type
      {"/about", "about", "text/html; charset=utf-8"},
      {"/missing.js", "start", "text/javascript; charset=utf-8"},  // the requested path names the type
      {"/shared/global%2Ecss", "body{}", "text/css; charset=utf-8"},
  };
  for (const Row& row : rows) {
    SchemeAnswer a = serve_asset(small().table(), row.request);
    EXPECT_EQ(a.status, 200) << row.request;
    // This has to be an ASSERT, because the next check dereferences the body.
    ASSERT_TRUE(a.body) << row.request;
    EXPECT_EQ(*a.body, row.body) << row.request;
    EXPECT_EQ(a.content_type, row.type) << row.request;
    // The searched text includes the semicolon, so the header passes only when 'self' is the last
    // source listed for scripts.
    bool has_csp = false;
    for (const HttpHeader& h : a.headers)
      if (h.name == "Content-Security-Policy") has_csp = h.value.find("script-src 'self';") != std::string::npos;
    EXPECT_TRUE(has_csp) << row.request;
  }
}

TEST(ContentSecurityPolicy, AllowsNoInlineOrForeignScript) {
  std::string csp = kContentSecurityPolicy;
  // Cuts out the single directive, from its name up to the next semicolon. Comparing it whole
  // means that adding a source of any kind fails the test. If the directive were missing, substr
  // would throw, which fails it too.
  std::string scripts = csp.substr(csp.find("script-src"));
  scripts = scripts.substr(0, scripts.find(';'));
  EXPECT_EQ(scripts, "script-src 'self'");
  EXPECT_EQ(csp.find("unsafe-eval"), std::string::npos);
  EXPECT_NE(csp.find("object-src 'none'"), std::string::npos);
}

TEST(PercentDecode, Table) {
  // 0x41 is "A" and 0x62 is "b". An escape that is cut short or has non-hex digits is kept as it
  // was written.
  const std::pair<const char*, const char*> rows[] = {
      {"/a%20b.css", "/a b.css"}, {"/%41%62", "/Ab"}, {"/100%", "/100%"}, {"/%zz", "/%zz"}, {"/%4", "/%4"},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(percent_decode(in), out) << in;
}

// The program's own table, generated from src/ at build time.
TEST(PageAssets, EveryFileUnderThePageRootIsPresentAndRoundTrips) {
  const AssetTable& table = generated::kPageAssets;
  fs::path root = PENDYX_PAGE_ROOT;
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // Table paths use forward slashes and start with "/", so the relative path is brought into
    // that form before the lookup.
    std::string path = "/" + fs::relative(entry.path(), root).generic_string();
    const AssetRecord* record = table.find(path);
    ASSERT_NE(record, nullptr) << path << " is missing";
    EXPECT_EQ(decompress(*record), testing::read_file(entry.path())) << path;
  }
  // One more: the side panel's path, an alias of the start page.
  EXPECT_EQ(table.records().size(), files + 1) << "the table holds files that are not under the page root";
}

TEST(PageAssets, RecordsAreSortedSoLookupsFindThem) {
  auto records = generated::kPageAssets.records();
  // Comparing strictly also rules out duplicate paths. The string_view wrappers make this a
  // comparison of text and not of pointers.
  for (std::size_t i = 1; i < records.size(); ++i)
    EXPECT_LT(std::string_view(records[i - 1].path), std::string_view(records[i].path));
}

// One page file under two paths: both answer the bytes of src/index.html,
// from one stored stream.
TEST(PageAssets, TheSidePanelPathServesTheStartPage) {
  const AssetRecord* index = generated::kPageAssets.find("/index.html");
  const AssetRecord* side = generated::kPageAssets.find("/sidepanel/sidepanel.html");
  ASSERT_NE(index, nullptr);
  ASSERT_NE(side, nullptr);
  // This compares addresses, so two equal copies of the stream would fail.
  EXPECT_EQ(index->data, side->data);
  // With no such file on disk, the path can only come from the table.
  EXPECT_FALSE(fs::exists(fs::path(PENDYX_PAGE_ROOT) / "sidepanel/sidepanel.html"));
  const std::string page = testing::read_file(fs::path(PENDYX_PAGE_ROOT) / "index.html");
  for (const char* path : {"/index.html", "/sidepanel/sidepanel.html"}) {
    SchemeAnswer answer = serve_asset(generated::kPageAssets, path);
    EXPECT_EQ(answer.status, 200) << path;
    EXPECT_EQ(answer.content_type, "text/html; charset=utf-8") << path;
    EXPECT_EQ(*answer.body, page) << path;
  }
}

}  // namespace
}  // namespace pendyx
