// The web engine's IndexedDB keys as its database stores them, and their
// order. Its key columns sort by this order (a collation named "IDBKEY"), so
// rebuilding one of its databases needs the same order the engine uses.
//
// A stored key is a version byte (0) and one encoded key:
//   type 0x00 minimum, 0xFF maximum (no data)
//   type 0x20 number, 0x40 date: a little-endian double
//   type 0x60 string: a little-endian 32-bit length, then that many
//             little-endian UTF-16 code units
//   type 0x80 binary: a little-endian 64-bit size, then the bytes
//   type 0xA0 array: a little-endian 64-bit count, then the encoded keys
// Keys order by type (minimum < number < date < string < binary < array <
// maximum), then numbers and dates by value, strings by code unit, binaries
// byte by byte, arrays item by item; a shorter prefix comes first.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pendyx::idb {

struct Key {
  int rank = 0;  // the type's place in the order
  double number = 0;
  std::u16string text;
  std::string bytes;
  std::vector<Key> items;
};

// The key stored in `data`, or nothing when `data` is not exactly one key in
// this format (another format version, cut short, bytes left over, nested
// deeper than the engine could have written).
std::optional<Key> decode(std::string_view data);

// <0, 0 or >0.
int compare(const Key& a, const Key& b);

// The stored form of a key, for tests and fixtures.
std::string encode(const Key& key);

Key number(double value);
Key date(double value);
Key string(std::u16string value);
Key binary(std::string value);
Key array(std::vector<Key> items);
Key minimum();
Key maximum();

}  // namespace pendyx::idb
