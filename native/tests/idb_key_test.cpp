/*
 * Checks the IndexedDB key code that compares keys and turns them into bytes and back. One sorted
 * list of sample keys serves both the ordering test and the round trip, so a key added to it must
 * go in its exact place. A last test feeds malformed bytes to decode(), which must answer with no
 * value.
 */
#include "idb_key.h"

#include <gtest/gtest.h>

#include <limits>

namespace pendyx::idb {
namespace {

// Keys in ascending order, as the engine sorts them.
std::vector<Key> ascending() {
  const double inf = std::numeric_limits<double>::infinity();
  return {
      minimum(),
      number(-inf),
      number(-1.5),
      number(0),
      number(2),
      number(inf),
      date(-1),
      date(1700000000000),
      string(u""),
      string(u"A"),
      string(u"a"),
      string(u"ab"),
      string(u"b"),
      string(u"\u00e9"),
      string(u"\U0001F600"),  // a surrogate pair: code units 0xD83D 0xDE00
      string(u"\uFFFD"),      // above the surrogates by code unit
      binary(""),
      binary(std::string("\x00", 1)),
      binary("\x01\x02"),
      binary("\x7f"),
      binary("\x80"),  // bytes compare unsigned
      binary("\xff"),
      array({}),
      array({number(1)}),
      array({number(1), string(u"a")}),
      array({string(u"a")}),
      array({array({})}),
      maximum(),
  };
}

TEST(IdbKey, OrdersKeysAsTheEngineDoes) {
  const std::vector<Key> keys = ascending();
  // Each pair is compared in both directions, and each key with itself. For i > j neither
  // expectation allows zero or a negative result, so the answer must be positive.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    for (std::size_t j = 0; j < keys.size(); ++j) {
      const int c = compare(keys[i], keys[j]);
      EXPECT_EQ(c < 0, i < j) << i << " vs " << j;
      EXPECT_EQ(c == 0, i == j) << i << " vs " << j;
    }
  }
}

TEST(IdbKey, ReadsBackWhatItWrites) {
  for (const Key& key : ascending()) {
    auto read = decode(encode(key));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(compare(*read, key), 0);
    // Equal order is not enough: the bytes must match too, so that a key written back is stored
    // unchanged.
    EXPECT_EQ(encode(*read), encode(key));
  }
  // Stored by the engine for the key "qornote_notes".
  std::string stored("\x00\x60\x0d\x00\x00\x00", 6);
  // The header gives the version 00, the string type 60 and the length 0d, which is 13 code units
  // with the low byte first. Each letter then takes two bytes, so 26 bytes follow the 6.
  for (char c : std::string("qornote_notes")) stored += std::string{c, '\0'};
  auto read = decode(stored);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(compare(*read, string(u"qornote_notes")), 0);
}

TEST(IdbKey, RefusesWhatItCannotOrder) {
  std::string deep(1, '\0');
  // Each level is an array that counts one element, and the last byte closes the innermost one.
  // Counts and bytes agree, so only the depth of 100 is left to refuse.
  for (int i = 0; i < 100; ++i) deep += std::string("\xA0\x01\0\0\0\0\0\0\0", 9);
  deep += '\0';
  // After the version and the number type come the eight bytes of a quiet NaN, low byte first. NaN
  // compares as neither less nor greater, so it has no place in the order. The explicit length
  // keeps the zero bytes.
  const std::string nan_bits("\x00\x20\x00\x00\x00\x00\x00\x00\xf8\x7f", 10);
  const struct {
    const char* name;
    std::string data;
  } rows[] = {
      {"empty", ""},
      {"version only", std::string(1, '\0')},
      {"another version", std::string("\x01\x20\0\0\0\0\0\0\0\0", 10)},
      {"unknown type", std::string("\x00\x10", 2)},
      {"number cut short", std::string("\x00\x20\0\0\0", 5)},
      {"not a number", nan_bits},
      {"string longer than its bytes", std::string("\x00\x60\x05\0\0\0a\0", 8)},
      {"odd byte left in a string", std::string("\x00\x60\x01\0\0\0a\0b", 9)},
      {"binary longer than its bytes", std::string("\x00\x80\x09\0\0\0\0\0\0\0abc", 13)},
      {"array counting more than it holds", std::string("\x00\xA0\xff\xff\xff\xff\0\0\0\0\x00", 11)},
      {"bytes after the key", std::string("\x00\x00\x00", 3)},
      {"nested too deep", deep},
      {"a legacy dictionary", "{'null': <false>}"},
  };
  for (const auto& row : rows) EXPECT_FALSE(decode(row.data).has_value()) << row.name;
}

}  // namespace
}  // namespace pendyx::idb
