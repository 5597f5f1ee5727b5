/*
 * Pins the values that the built-in context carries and the input that the builder refuses. The
 * first test covers the version parser, the second reads the finished context, and the last feeds
 * build_context_from copies of the generated configuration with one value spoiled in each.
 */
#include "context.h"

#include <gtest/gtest.h>

namespace pendyx {
namespace {

TEST(ParseVersion, Table) {
  // Three numeric parts are required, with no sign, no trailing space and no leading zero: "0.0.0"
  // is accepted, "01.5.0" is not.
  const std::pair<const char*, std::optional<Version>> rows[] = {
      {"1.5.0", Version{1, 5, 0}}, {"10.20.30", Version{10, 20, 30}}, {"0.0.0", Version{0, 0, 0}},
      {"1.5", std::nullopt},       {"1.5.0.0", std::nullopt},          {"1.x.0", std::nullopt},
      {"01.5.0", std::nullopt},    {"", std::nullopt},                 {"1..0", std::nullopt},
      {"-1.5.0", std::nullopt},    {"1.5.0 ", std::nullopt},
  };
  for (const auto& [text, expected] : rows) EXPECT_EQ(parse_version(text), expected) << text;
}

// The origin and start page decide where the web view keeps the page's data:
// a change would hide every stored note.
TEST(BuildContext, TheProgramsOwnContext) {
  AppContext c = build_context();
  EXPECT_EQ(c.origin, "pendyx://localhost");
  EXPECT_EQ(c.start_uri, "pendyx://localhost/index.html");
  EXPECT_EQ(c.identifier, "inc.halvorn.pendyx");
  EXPECT_EQ(c.package.version, (Version{1, 5, 0}));
  EXPECT_EQ(c.package.description, "Pendyx - Minimalist Notes & To-Do");
  EXPECT_EQ(c.window.label, "main");
  EXPECT_EQ(c.window.title, "Pendyx");
  EXPECT_EQ(c.window.width, 1080);
  EXPECT_EQ(c.window.height, 720);
  EXPECT_EQ(c.window.min_width, 460);
  EXPECT_EQ(c.window.min_height, 480);
  EXPECT_FALSE(c.window.decorations);
  EXPECT_TRUE(c.window.resizable);
  EXPECT_FALSE(c.icons.empty());
  for (const IconImage& icon : c.icons) {
    // A PNG signature is 8 bytes long, so a real image must be longer. The assertion also ends the
    // test before the next line reads bytes 1 to 3 of a shorter buffer.
    ASSERT_GT(icon.png_size, 8u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(icon.png) + 1, 3), "PNG") << icon.size;
  }
}

TEST(BuildContext, MalformedValuesFail) {
  // Each case starts from a fresh copy, so an earlier change cannot cause a later throw.
  ConfigSource bad_version = generated::kConfig;
  bad_version.version = "1.5";
  EXPECT_THROW(build_context_from(bad_version, generated::kPageAssets, {}), ContextError);

  ConfigSource outside_page = generated::kConfig;
  outside_page.window_page = "https://example.com/";
  EXPECT_THROW(build_context_from(outside_page, generated::kPageAssets, {}), ContextError);

  ConfigSource no_title = generated::kConfig;
  no_title.window_title = "";
  EXPECT_THROW(build_context_from(no_title, generated::kPageAssets, {}), ContextError);

  EXPECT_THROW(build_context_from(generated::kConfig, AssetTable{}, {}), ContextError);
}

}  // namespace
}  // namespace pendyx
