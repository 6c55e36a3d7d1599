// The stored-record encoding shared by every saved record, and the trailing
// chunk that carries an encoded record at the end of a file.
//
// A record is written field by field in declaration order: fixed-width
// little-endian integers, IEEE floats by their bits, one byte per bool and per
// option marker, u64 lengths before strings, sequences and maps, a u32 variant
// index before a variant's payload, nothing before fixed arrays, pairs and
// nested records. A record lists its fields once:
//
//   struct FooSnapshotV1 {
//     uint16_t version = 1;
//     std::string name;
//     std::vector<int32_t> values;
//     ZANTHO_SNAPSHOT_FIELDS(version, name, values)
//   };
//
// Types that need their own form provide free functions found by lookup:
//   void snapshot_encode(snapshot_codec::Encoder&, const T&);
//   bool snapshot_decode(snapshot_codec::Decoder&, T&);
// A plain enum is stored as its u32 value; it declares how many values it has:
//   constexpr uint32_t snapshot_variant_count(MyEnum) { return 4; }
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "base/result.hpp"
#include "base/utf8.hpp"

#define ZANTHO_SNAPSHOT_FIELDS(...)                                    \
  auto snapshot_fields() { return std::tie(__VA_ARGS__); }             \
  auto snapshot_fields() const { return std::tie(__VA_ARGS__); }

namespace zantho::snapshot_codec {

// The largest chunk payload stored or accepted: 64 MiB.
inline constexpr uint64_t kChunkLimit = 0x4000000;
inline constexpr std::string_view kStateTag = "ZNTS";
inline constexpr std::string_view kGlobalTag = "ZNTG";
// Containers, options, variants and records may nest this deep when decoding.
inline constexpr int kMaxDepth = 128;

// Appends payload, its u32 length and the four tag bytes; the vector is left
// unchanged on failure.
Status append_chunk(std::vector<uint8_t>& out, std::span<const uint8_t> payload, std::string_view tag,
                    uint64_t limit);
// The payload of the chunk at the end of file, nothing when the file does not end
// in the tag, or an error when the length field is impossible.
Result<std::optional<std::span<const uint8_t>>> find_chunk(std::span<const uint8_t> file, std::string_view tag,
                                                           uint64_t limit);

// Bytes that are already an encoded record, written as they are (no length):
// lets a caller store a record whose type it does not know.
struct EncodedRecord {
  std::vector<uint8_t> bytes;
  bool operator==(const EncodedRecord&) const = default;
};

class Encoder {
 public:
  // A null output only counts the size.
  explicit Encoder(std::vector<uint8_t>* out) : out_(out) {}

  void bytes(const void* data, size_t n) {
    size_ += n;
    if (out_ && n) {
      auto p = static_cast<const uint8_t*>(data);
      out_->insert(out_->end(), p, p + n);
    }
  }
  template <class I>
  void integer(I v) {
    static_assert(std::is_integral_v<I>);
    using U = std::make_unsigned_t<I>;
    U u = static_cast<U>(v);
    uint8_t b[sizeof(U)];
    for (size_t i = 0; i < sizeof(U); ++i) b[i] = static_cast<uint8_t>(u >> (8 * i));
    bytes(b, sizeof b);
  }
  void length(size_t n) { integer(static_cast<uint64_t>(n)); }

  void fail(std::string message) {
    if (!error_) error_ = std::move(message);
  }
  const std::optional<std::string>& error() const { return error_; }
  size_t size() const { return size_; }

 private:
  std::vector<uint8_t>* out_;
  size_t size_ = 0;
  std::optional<std::string> error_;
};

class Decoder {
 public:
  explicit Decoder(std::span<const uint8_t> data) : data_(data) {}

  size_t remaining() const { return data_.size() - pos_; }
  size_t position() const { return pos_; }

  bool bytes(void* dst, size_t n) {
    if (n > remaining()) return fail(fmt::format("unexpected end of data at offset {} (need {} bytes)", pos_, n));
    if (n) std::memcpy(dst, data_.data() + pos_, n);
    pos_ += n;
    return true;
  }
  // A view of the next n bytes, consumed.
  std::optional<std::span<const uint8_t>> view(size_t n) {
    if (n > remaining()) {
      fail(fmt::format("unexpected end of data at offset {} (need {} bytes)", pos_, n));
      return std::nullopt;
    }
    auto s = data_.subspan(pos_, n);
    pos_ += n;
    return s;
  }
  template <class I>
  bool integer(I& v) {
    static_assert(std::is_integral_v<I>);
    using U = std::make_unsigned_t<I>;
    uint8_t b[sizeof(U)];
    if (!bytes(b, sizeof b)) return false;
    U u = 0;
    for (size_t i = 0; i < sizeof(U); ++i) u |= static_cast<U>(static_cast<U>(b[i]) << (8 * i));
    v = static_cast<I>(u);
    return true;
  }
  // A count of items that each take at least min_item_size bytes; never more
  // than the remaining bytes could hold, so no allocation trusts the count.
  bool count(uint64_t& n, size_t min_item_size = 1) {
    size_t at = pos_;
    if (!integer(n)) return false;
    if (min_item_size && n > remaining() / min_item_size)
      return fail(fmt::format("length {} at offset {} exceeds the {} remaining bytes", n, at, remaining()));
    return true;
  }

  bool fail(std::string message) {
    if (!error_) error_ = std::move(message);
    return false;
  }
  const std::optional<std::string>& error() const { return error_; }

  // Bounds the nesting of containers and records.
  bool enter() {
    if (++depth_ > kMaxDepth) return fail(fmt::format("nesting deeper than {} at offset {}", kMaxDepth, pos_));
    return true;
  }
  void leave() { --depth_; }

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
  int depth_ = 0;
  std::optional<std::string> error_;
};

namespace detail {

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_std_array : std::false_type {};
template <class T, size_t N>
struct is_std_array<std::array<T, N>> : std::true_type {};
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_variant : std::false_type {};
template <class... T>
struct is_variant<std::variant<T...>> : std::true_type {};
template <class T>
struct is_map : std::false_type {};
template <class K, class V, class C, class A>
struct is_map<std::map<K, V, C, A>> : std::true_type {};
template <class K, class V, class H, class E, class A>
struct is_map<std::unordered_map<K, V, H, E, A>> : std::true_type {};
template <class T>
struct is_tuple_like : std::false_type {};
template <class A, class B>
struct is_tuple_like<std::pair<A, B>> : std::true_type {};
template <class... T>
struct is_tuple_like<std::tuple<T...>> : std::true_type {};

template <class T>
concept HasCustomEncode = requires(Encoder& e, const T& v) { snapshot_encode(e, v); };
template <class T>
concept HasCustomDecode = requires(Decoder& d, T& v) {
  { snapshot_decode(d, v) } -> std::same_as<bool>;
};
template <class T>
concept HasFields = requires(T& v) { v.snapshot_fields(); };
template <class T>
concept PlainNumber = (std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char32_t>) ||
                      std::is_floating_point_v<T>;

template <class F>
auto float_bits(F f) {
  if constexpr (sizeof(F) == 4) return std::bit_cast<uint32_t>(f);
  else return std::bit_cast<uint64_t>(f);
}

void encode_char(Encoder& e, char32_t c);
bool decode_char(Decoder& d, char32_t& c);
void encode_string(Encoder& e, std::string_view s);
bool decode_string(Decoder& d, std::string& s);

template <class V, size_t I = 0>
bool decode_variant_alt(Decoder& d, V& v, uint32_t index);

}  // namespace detail

template <class T>
void encode_value(Encoder& e, const T& v);
template <class T>
bool decode_value(Decoder& d, T& v);

template <class T>
void encode_value(Encoder& e, const T& v) {
  using namespace detail;
  if constexpr (HasCustomEncode<T>) {
    snapshot_encode(e, v);
  } else if constexpr (std::is_same_v<T, EncodedRecord>) {
    e.bytes(v.bytes.data(), v.bytes.size());
  } else if constexpr (std::is_same_v<T, bool>) {
    e.integer(static_cast<uint8_t>(v ? 1 : 0));
  } else if constexpr (std::is_same_v<T, char32_t>) {
    encode_char(e, v);
  } else if constexpr (std::is_floating_point_v<T>) {
    e.integer(float_bits(v));
  } else if constexpr (std::is_integral_v<T>) {
    e.integer(v);
  } else if constexpr (std::is_enum_v<T>) {
    e.integer(static_cast<uint32_t>(v));
  } else if constexpr (std::is_same_v<T, std::string>) {
    encode_string(e, v);
  } else if constexpr (std::is_same_v<T, std::u32string>) {
    // A sequence of characters, each as its UTF-8 bytes.
    e.length(v.size());
    for (char32_t c : v) encode_char(e, c);
  } else if constexpr (is_vector<T>::value) {
    e.length(v.size());
    using E = typename T::value_type;
    if constexpr (std::is_same_v<E, uint8_t> || std::is_same_v<E, int8_t>) {
      e.bytes(v.data(), v.size());
    } else {
      for (const auto& x : v) encode_value(e, x);
    }
  } else if constexpr (is_std_array<T>::value) {
    for (const auto& x : v) encode_value(e, x);
  } else if constexpr (is_tuple_like<T>::value) {
    std::apply([&](const auto&... m) { (encode_value(e, m), ...); }, v);
  } else if constexpr (is_optional<T>::value) {
    e.integer(static_cast<uint8_t>(v.has_value() ? 1 : 0));
    if (v) encode_value(e, *v);
  } else if constexpr (is_map<T>::value) {
    e.length(v.size());
    for (const auto& [k, x] : v) {
      encode_value(e, k);
      encode_value(e, x);
    }
  } else if constexpr (is_variant<T>::value) {
    e.integer(static_cast<uint32_t>(v.index()));
    std::visit([&](const auto& alt) { encode_value(e, alt); }, v);
  } else if constexpr (std::is_same_v<T, std::monostate>) {
    // no payload
  } else if constexpr (HasFields<T>) {
    auto fields = v.snapshot_fields();
    std::apply([&](const auto&... m) { (encode_value(e, m), ...); }, fields);
  } else {
    static_assert(sizeof(T) == 0, "type has no snapshot encoding");
  }
}

template <class T>
bool decode_value(Decoder& d, T& v) {
  using namespace detail;
  if constexpr (HasCustomDecode<T>) {
    if (!d.enter()) return false;
    bool ok = snapshot_decode(d, v);
    d.leave();
    return ok;
  } else if constexpr (std::is_same_v<T, bool>) {
    size_t at = d.position();
    uint8_t b = 0;
    if (!d.integer(b)) return false;
    if (b > 1) return d.fail(fmt::format("invalid bool {} at offset {}", b, at));
    v = b == 1;
    return true;
  } else if constexpr (std::is_same_v<T, char32_t>) {
    return decode_char(d, v);
  } else if constexpr (std::is_floating_point_v<T>) {
    decltype(float_bits(v)) bits = 0;
    if (!d.integer(bits)) return false;
    v = std::bit_cast<T>(bits);
    return true;
  } else if constexpr (std::is_integral_v<T>) {
    return d.integer(v);
  } else if constexpr (std::is_enum_v<T>) {
    size_t at = d.position();
    uint32_t i = 0;
    if (!d.integer(i)) return false;
    if (i >= snapshot_variant_count(T{})) return d.fail(fmt::format("variant index {} out of range at offset {}", i, at));
    v = static_cast<T>(i);
    return true;
  } else if constexpr (std::is_same_v<T, std::string>) {
    return decode_string(d, v);
  } else if constexpr (std::is_same_v<T, std::u32string>) {
    uint64_t n = 0;
    if (!d.count(n, 1)) return false;
    v.clear();
    for (uint64_t i = 0; i < n; ++i) {
      char32_t c = 0;
      if (!decode_char(d, c)) return false;
      v.push_back(c);
    }
    return true;
  } else if constexpr (is_vector<T>::value) {
    using E = typename T::value_type;
    uint64_t n = 0;
    if constexpr (PlainNumber<E>) {
      if (!d.count(n, sizeof(E))) return false;
      v.resize(static_cast<size_t>(n));
      if constexpr (sizeof(E) == 1 || std::endian::native == std::endian::little) {
        return d.bytes(v.data(), v.size() * sizeof(E));
      } else {
        for (auto& x : v)
          if (!decode_value(d, x)) return false;
        return true;
      }
    } else {
      if (!d.count(n) || !d.enter()) return false;
      v.clear();
      // The count is bounded by the remaining bytes, not by memory: start small.
      v.reserve(static_cast<size_t>(std::min<uint64_t>(n, 1024)));
      for (uint64_t i = 0; i < n; ++i) {
        if (!decode_value(d, v.emplace_back())) return false;
      }
      d.leave();
      return true;
    }
  } else if constexpr (is_std_array<T>::value) {
    if (!d.enter()) return false;
    for (auto& x : v)
      if (!decode_value(d, x)) return false;
    d.leave();
    return true;
  } else if constexpr (is_tuple_like<T>::value) {
    if (!d.enter()) return false;
    bool ok = std::apply([&](auto&... m) { return (decode_value(d, m) && ...); }, v);
    d.leave();
    return ok;
  } else if constexpr (is_optional<T>::value) {
    size_t at = d.position();
    uint8_t b = 0;
    if (!d.integer(b)) return false;
    if (b > 1) return d.fail(fmt::format("invalid option marker {} at offset {}", b, at));
    if (b == 0) {
      v.reset();
      return true;
    }
    if (!d.enter()) return false;
    bool ok = decode_value(d, v.emplace());
    d.leave();
    return ok;
  } else if constexpr (is_map<T>::value) {
    uint64_t n = 0;
    if (!d.count(n, 2) || !d.enter()) return false;
    v.clear();
    for (uint64_t i = 0; i < n; ++i) {
      typename T::key_type k{};
      typename T::mapped_type x{};
      if (!decode_value(d, k) || !decode_value(d, x)) return false;
      v.insert_or_assign(std::move(k), std::move(x));  // a later duplicate wins
    }
    d.leave();
    return true;
  } else if constexpr (is_variant<T>::value) {
    size_t at = d.position();
    uint32_t i = 0;
    if (!d.integer(i)) return false;
    if (i >= std::variant_size_v<T>) return d.fail(fmt::format("variant index {} out of range at offset {}", i, at));
    if (!d.enter()) return false;
    bool ok = decode_variant_alt(d, v, i);
    d.leave();
    return ok;
  } else if constexpr (std::is_same_v<T, std::monostate>) {
    return true;
  } else if constexpr (HasFields<T>) {
    if (!d.enter()) return false;
    auto fields = v.snapshot_fields();
    bool ok = std::apply([&](auto&... m) { return (decode_value(d, m) && ...); }, fields);
    d.leave();
    return ok;
  } else {
    static_assert(sizeof(T) == 0, "type has no snapshot decoding");
  }
}

template <class V, size_t I>
bool detail::decode_variant_alt(Decoder& d, V& v, uint32_t index) {
  if constexpr (I < std::variant_size_v<V>) {
    if (index == I) return decode_value(d, v.template emplace<I>());
    return decode_variant_alt<V, I + 1>(d, v, index);
  } else {
    return false;
  }
}

// The exact encoded size, then the bytes in one allocation.
template <class T>
Result<std::vector<uint8_t>> encode(const T& value) {
  Encoder counter(nullptr);
  encode_value(counter, value);
  if (counter.error()) return Error(*counter.error());
  std::vector<uint8_t> out;
  out.reserve(counter.size());
  Encoder writer(&out);
  encode_value(writer, value);
  return out;
}

// Decodes a whole record; bytes left over are an error.
template <class T>
Result<T> decode(std::span<const uint8_t> bytes) {
  T value{};
  Decoder d(bytes);
  if (!decode_value(d, value)) return Error(d.error().value_or("invalid data"));
  if (d.remaining() != 0) return Error(fmt::format("{} trailing bytes after the record", d.remaining()));
  return value;
}

// Encodes a record and appends it to body as a chunk with the given tag.
template <class T>
Status append_record_chunk(std::vector<uint8_t>& body, const T& record, std::string_view tag,
                           std::string_view type_name) {
  auto payload = encode(record);
  if (!payload) return std::move(payload).error().context("serialize").context(fmt::format("serialize {}", type_name));
  return append_chunk(body, *payload, tag, kChunkLimit).context(std::string(type_name));
}

// Finds and decodes the chunk of a record: nothing when the file has no such chunk.
template <class T>
Result<std::optional<T>> find_record_chunk(std::span<const uint8_t> file, std::string_view tag,
                                           std::string_view type_name) {
  auto found = find_chunk(file, tag, kChunkLimit);
  if (!found) return std::move(found).error().context(std::string(type_name));
  if (!*found) return std::optional<T>();
  auto record = decode<T>(**found);
  if (!record) return std::move(record).error().context("deserialize").context(fmt::format("deserialize {}", type_name));
  return std::optional<T>(std::move(*record));
}

}  // namespace zantho::snapshot_codec
