/*
 * Checks how a style sheet's font stacks are cut down when their leading families are not
 * installed. Each test passes CSS and a set of missing families through cut(), which answers the
 * font lookup from that set and notes the names asked for. One test compares the resulting sheets,
 * the other the questions.
 */
#include "font_stacks.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace pendyx {
namespace {

struct Cut {
  std::string sheet;
  std::vector<std::string> asked;
};

// The set replaces the machine's fonts, so results don't depend on what is installed. Names are
// matched exactly, so a family passed on with its quotes or extra spaces would count as found.
Cut cut(const std::string& css, const std::set<std::string>& missing) {
  Cut c;
  c.sheet = trimmed_font_stacks(css, [&](const std::string& family) {
    c.asked.push_back(family);
    return missing.count(family) > 0;
  });
  return c;
}

// An empty sheet means that no override is expected.
struct Row {
  const char* name;
  const char* css;
  std::set<std::string> missing;
  const char* sheet;
};

// Expected overrides use :root:root, which outranks a plain :root in CSS wherever it stands. In
// the first row -apple-system and "Segoe UI" are both missing, so the new stack starts at
// Helvetica and keeps the missing space before Arial.
TEST(FontStacks, EachStackStartsAtItsFirstFamilyThatMayBeFound) {
  const std::set<std::string> apple = {"-apple-system", "Segoe UI", "Times New Roman"};
  const Row rows[] = {
      {"leading misses cut, the rest kept as written",
       ":root {\n  --font-sans: -apple-system, \"Segoe UI\", Helvetica,Arial, sans-serif;\n}", apple,
       ":root:root {\n  --font-sans: Helvetica,Arial, sans-serif;\n}\n"},
      {"a found first family changes nothing", ":root { --font-sans: Helvetica, -apple-system, sans-serif; }", apple, ""},
      {"every family missing leaves the generic one", ":root { --font-sans: -apple-system, 'Segoe UI', sans-serif; }",
       apple, ":root:root {\n  --font-sans: sans-serif;\n}\n"},
      {"unquoted names of several words", ":root { --font-serif: Times   New Roman, Georgia, serif; }", apple,
       ":root:root {\n  --font-serif: Georgia, serif;\n}\n"},
      {"a name it cannot read for sure stops the cut",
       ":root { --font-sans: -apple-system, Segoe\\ UI, Arial, sans-serif; }", {"-apple-system", "Segoe UI"},
       ":root:root {\n  --font-sans: Segoe\\ UI, Arial, sans-serif;\n}\n"},
      {"a generic family stops the cut", ":root { --font-mono: -apple-system, monospace, Consolas, serif; }", apple,
       ":root:root {\n  --font-mono: monospace, Consolas, serif;\n}\n"},
      {"values that are not stacks are left alone",
       ":root { --font-family: var(--font-sans); --font-size: 14px; --font-x: -apple-system, Segoe UI; }", apple, ""},
      {"only the root rule counts",
       "[data-theme=\"x\"] { --font-sans: -apple-system, serif; }\n:root,\n[data-theme=\"paper\"] { --font-sans: "
       "-apple-system, serif; }\n:root { --font-a: Arial, serif; }",
       apple, ""},
      {"no root rule", "body { font-family: -apple-system, serif; }", apple, ""},
  };
  for (const Row& row : rows) EXPECT_EQ(cut(row.css, row.missing).sheet, row.sheet) << row.name;
}

TEST(FontStacks, AsksOnlyForFamiliesBeforeTheFirstFoundByTheirPlainName) {
  Cut c = cut(":root { --font-sans: -apple-system, \"Segoe UI\", Helvetica, Arial, sans-serif; }",
              {"-apple-system", "Segoe UI"});
  // Helvetica is the first family not in the missing set, so the search ends there and Arial is
  // never asked about. Segoe UI arrives without its quotes.
  EXPECT_EQ(c.asked, (std::vector<std::string>{"-apple-system", "Segoe UI", "Helvetica"}));
}

}  // namespace
}  // namespace pendyx
