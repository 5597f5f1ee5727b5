/*
 * Checks how a suggested download name becomes one safe to create in a folder, and how a free path
 * is found for it. Names are cleaned and cut first; numbering is tested apart, against a made-up
 * set of taken paths.
 */
#include "download_names.h"

#include <gtest/gtest.h>

#include <set>

namespace {

struct NameCase {
  std::string suggested;
  std::string safe;
};

TEST(DownloadNames, SuggestionsBecomePlainVisibleNames) {
  // Only the part after the last slash or backslash is kept, then leading dots go, so "dir/" and
  // "..." leave nothing and become "download". Control characters are dropped, while an invalid
  // byte becomes U+FFFD. The split literals keep the "b" of "byte" out of the hexadecimal escape.
  const std::vector<NameCase> cases = {
      {"My note.md", "My note.md"},
      {"pendyx-recovery-key-1700000000000.txt", "pendyx-recovery-key-1700000000000.txt"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"..\\..\\evil.desktop", "evil.desktop"},
      {".hidden", "hidden"},
      {"...", "download"},
      {"", "download"},
      {"dir/", "download"},
      {"  spaced.txt  ", "spaced.txt"},
      {"tab\tand\nnewline.txt", "tabandnewline.txt"},
      {"bad\xff"
       "byte.txt",
       "bad\xef\xbf\xbd"
       "byte.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pendyx::safe_download_name(c.suggested), c.safe) << c.suggested;
  }
}

TEST(DownloadNames, LongNamesAreCutKeepingTheExtensionAndWholeCharacters) {
  std::string stem;
  for (int i = 0; i < 150; ++i) stem += "é";  // 300 bytes
  const std::string safe = pendyx::safe_download_name(stem + ".md");
  EXPECT_LE(safe.size(), 200u);
  EXPECT_EQ(safe.substr(safe.size() - 3), ".md");
  // ".md" is three bytes and each whole "é" is two, so an uncut character always gives an odd
  // total.
  EXPECT_EQ(safe.size() % 2, 1u) << "a two-byte character was split";
}

TEST(DownloadNames, TakenNamesGetANumber) {
  // The set stands in for the disk: "note.md" and "note (1).md" are taken, so 2 is the first free
  // number. It goes before the extension, or at the end when there is none.
  std::set<std::filesystem::path> taken = {"/d/note.md", "/d/note (1).md", "/d/README"};
  auto exists = [&](const std::filesystem::path& p) { return taken.count(p) > 0; };
  EXPECT_EQ(pendyx::unique_download_path("/d", "note.md", exists), "/d/note (2).md");
  EXPECT_EQ(pendyx::unique_download_path("/d", "README", exists), "/d/README (1)");
  EXPECT_EQ(pendyx::unique_download_path("/d", "new.txt", exists), "/d/new.txt");
}

}  // namespace
