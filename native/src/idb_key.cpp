/*
 * Turns stored IndexedDB keys into Key values and back, and puts two of them in order. decode
 * checks the version byte and lets read_key consume the rest through a Reader, calling itself for
 * arrays; write_key mirrors that walk for encode. A key's rank says which one of its fields holds
 * data, so compare settles the rank first and then reads just that field. The builders at the end
 * set rank and field together.
 */
#include "idb_key.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace pendyx::idb {

namespace {

constexpr unsigned char kVersion = 0x00;
constexpr int kMaxDepth = 64;

// The ranks run from 0 to 6 without a gap because write_key uses them as positions in its table of
// kinds.
struct Kind {
  unsigned char tag;
  int rank;
};
// In the order keys sort.
constexpr Kind kMinimum{0x00, 0}, kNumber{0x20, 1}, kDate{0x40, 2}, kString{0x60, 3}, kBinary{0x80, 4},
    kArray{0xA0, 5}, kMaximum{0xFF, 6};

// A cursor over bytes it does not own, so they must outlive it. A read that finds too few bytes
// answers false and consumes nothing.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  bool empty() const { return data_.empty(); }
  std::size_t left() const { return data_.size(); }

  bool byte(unsigned char& out) {
    if (data_.empty()) return false;
    out = static_cast<unsigned char>(data_.front());
    data_.remove_prefix(1);
    return true;
  }
  // Assembles the value byte by byte, so the result does not depend on the machine's byte order:
  // 02 01 read as 16 bits gives 258. T can be at most 8 bytes wide.
  template <class T>
  bool little_endian(T& out) {
    if (data_.size() < sizeof(T)) return false;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) v |= std::uint64_t(static_cast<unsigned char>(data_[i])) << (8 * i);
    out = static_cast<T>(v);
    data_.remove_prefix(sizeof(T));
    return true;
  }
  bool take(std::size_t n, std::string_view& out) {
    if (data_.size() < n) return false;
    out = data_.substr(0, n);
    data_.remove_prefix(n);
    return true;
  }

 private:
  std::string_view data_;
};

// On false the key may be half filled, and decode drops it. The depth starts at 0 and bounds the
// recursion: an item at depth 64 is still read, one at 65 is refused.
bool read_key(Reader& in, Key& key, int depth) {
  if (depth > kMaxDepth) return false;
  unsigned char tag = 0;
  if (!in.byte(tag)) return false;
  if (tag == kMinimum.tag || tag == kMaximum.tag) {
    key.rank = tag == kMinimum.tag ? kMinimum.rank : kMaximum.rank;
    return true;
  }
  if (tag == kNumber.tag || tag == kDate.tag) {
    std::uint64_t bits = 0;
    if (!in.little_endian(bits)) return false;
    key.rank = tag == kNumber.tag ? kNumber.rank : kDate.rank;
    key.number = std::bit_cast<double>(bits);
    // A NaN would compare equal to every number, because order finds neither side smaller.
    return key.number == key.number;  // NaN is never a key
  }
  if (tag == kString.tag) {
    std::uint32_t length = 0;
    // Halving what is left, rather than doubling the length, cannot overflow 32 bits. The check
    // comes before the resize, so a damaged length cannot ask for a huge buffer.
    if (!in.little_endian(length) || in.left() / 2 < length) return false;
    key.rank = kString.rank;
    key.text.resize(length);
    for (std::uint32_t i = 0; i < length; ++i) {
      std::uint16_t unit = 0;
      if (!in.little_endian(unit)) return false;
      key.text[i] = static_cast<char16_t>(unit);
    }
    return true;
  }
  if (tag == kBinary.tag) {
    std::uint64_t size = 0;
    std::string_view bytes;
    // The size is compared in 64 bits before it is narrowed to size_t.
    if (!in.little_endian(size) || size > in.left() || !in.take(static_cast<std::size_t>(size), bytes)) return false;
    key.rank = kBinary.rank;
    key.bytes.assign(bytes);
    return true;
  }
  if (tag == kArray.tag) {
    std::uint64_t count = 0;
    // Every item takes at least its type byte.
    if (!in.little_endian(count) || count > in.left()) return false;
    key.rank = kArray.rank;
    key.items.resize(static_cast<std::size_t>(count));
    for (Key& item : key.items)
      if (!read_key(in, item, depth + 1)) return false;
    return true;
  }
  return false;
}

// Needs nothing but operator<. 0.0 and -0.0 give 0 although their stored bytes differ.
template <class T>
int order(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

void write_le(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void write_key(std::string& out, const Key& key) {
  static constexpr Kind kinds[] = {kMinimum, kNumber, kDate, kString, kBinary, kArray, kMaximum};
  out.push_back(static_cast<char>(kinds[key.rank].tag));
  if (key.rank == kNumber.rank || key.rank == kDate.rank) write_le(out, std::bit_cast<std::uint64_t>(key.number), 8);
  // The length counts code units, not bytes: "ab" is written as 60, 02 00 00 00, 61 00 62 00.
  if (key.rank == kString.rank) {
    write_le(out, key.text.size(), 4);
    for (char16_t unit : key.text) write_le(out, unit, 2);
  }
  if (key.rank == kBinary.rank) {
    write_le(out, key.bytes.size(), 8);
    out += key.bytes;
  }
  if (key.rank == kArray.rank) {
    write_le(out, key.items.size(), 8);
    for (const Key& item : key.items) write_key(out, item);
  }
}

}  // namespace

std::optional<Key> decode(std::string_view data) {
  Reader in(data);
  unsigned char version = 0;
  if (!in.byte(version) || version != kVersion) return std::nullopt;
  Key key;
  // Leftover bytes are refused too: 00 00 is the minimum key, while 00 00 00 has one byte too
  // many.
  if (!read_key(in, key, 0) || !in.empty()) return std::nullopt;
  return key;
}

int compare(const Key& a, const Key& b) {
  if (a.rank != b.rank) return order(a.rank, b.rank);
  if (a.rank == kNumber.rank || a.rank == kDate.rank) return order(a.number, b.number);
  if (a.rank == kString.rank) return order(a.text, b.text);
  if (a.rank == kBinary.rank) {
    // Bytes compare unsigned.
    const std::size_t common = std::min(a.bytes.size(), b.bytes.size());
    // memcmp promises just a sign, so it is reduced to -1 or 1. When one side is empty, nothing is
    // compared and the sizes decide.
    if (int c = std::memcmp(a.bytes.data(), b.bytes.data(), common)) return c < 0 ? -1 : 1;
    return order(a.bytes.size(), b.bytes.size());
  }
  if (a.rank == kArray.rank) {
    const std::size_t common = std::min(a.items.size(), b.items.size());
    // The first differing item decides. [1, 2] against [1, 2, 0] finds none among the two shared
    // items, so the counts 2 and 3 give -1.
    for (std::size_t i = 0; i < common; ++i)
      if (int c = compare(a.items[i], b.items[i])) return c;
    return order(a.items.size(), b.items.size());
  }
  return 0;  // minimum or maximum
}

std::string encode(const Key& key) {
  std::string out(1, static_cast<char>(kVersion));
  write_key(out, key);
  return out;
}

Key number(double value) {
  Key k;
  k.rank = kNumber.rank;
  k.number = value;
  return k;
}
Key date(double value) {
  Key k = number(value);
  k.rank = kDate.rank;
  return k;
}
Key string(std::u16string value) {
  Key k;
  k.rank = kString.rank;
  k.text = std::move(value);
  return k;
}
Key binary(std::string value) {
  Key k;
  k.rank = kBinary.rank;
  k.bytes = std::move(value);
  return k;
}
Key array(std::vector<Key> items) {
  Key k;
  k.rank = kArray.rank;
  k.items = std::move(items);
  return k;
}
// A default Key already has rank 0, which is the minimum's.
Key minimum() { return Key{}; }
Key maximum() {
  Key k;
  k.rank = kMaximum.rank;
  return k;
}

}  // namespace pendyx::idb
