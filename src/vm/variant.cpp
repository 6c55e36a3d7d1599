/*
 * Implements the heap side of Variant and the script's value semantics. Strings, tables and boxed
 * frame records are allocated by their constructors, which set the heap bit. copy_heap deep-copies
 * that storage and release_heap frees it. Table keeps a sorted map with an insertion count and a
 * saturating next index. Arithmetic and comparisons give Nil for operations the script leaves
 * undefined, and debug text is built recursively under a nesting cap.
 */
#include "vm/variant.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace zantho {

// The heap bit makes the returned value sole owner of the string: its destructor deletes it and
// its copies clone it.
Variant Variant::string(std::string text) {
  Variant v;
  v.u_.str = new std::string(std::move(text));
  v.head_ = head(VariantKind::String, true);
  return v;
}

Variant Variant::const_string(std::string text, uint32_t offset) {
  Variant v;
  v.u_.str = new std::string(std::move(text));
  v.head_ = head(VariantKind::ConstString, true, offset);
  return v;
}

Variant Variant::table(Table t) {
  Variant v;
  v.u_.table = new Table(std::move(t));
  v.head_ = head(VariantKind::Table, true);
  return v;
}

void Variant::box_frame(const SavedStackInfo& info) {
  // Called with nothing owned.
  u_.frame = new SavedStackInfo(info);
  // The heap bit marks the record as boxed, so as_frame dereferences the pointer instead of
  // unpacking bits.
  head_ = head(VariantKind::SavedStackInfo, true);
}

// Called on a fresh value holding a word copy of other's fields.
void Variant::copy_heap(const Variant& other) {
  // head_ arrives without the heap bit, so if an allocation here throws, the half-built value
  // never frees other's storage.
  switch (other.kind()) {
    case VariantKind::String:
    case VariantKind::ConstString: u_.str = new std::string(*other.u_.str); break;
    case VariantKind::Table: u_.table = new Table(*other.u_.table); break;
    case VariantKind::SavedStackInfo: u_.frame = new SavedStackInfo(*other.u_.frame); break;
    default: return;
  }
  head_ |= kHeapBit;
}

void Variant::release_heap() {
  const VariantKind k = kind();
  // Cleared before the delete so the value reads as Nil and is never freed twice.
  head_ = 0;
  switch (k) {
    case VariantKind::String:
    case VariantKind::ConstString: delete u_.str; break;
    case VariantKind::Table: delete u_.table; break;
    case VariantKind::SavedStackInfo: delete u_.frame; break;
    default: break;
  }
}

int Variant::depth_capped(int cap) const { return is_table() && cap > 0 ? u_.table->depth_capped(cap) : 0; }

int Table::depth_capped(int cap) const {
  // At the cap a table counts as one level without being opened, which bounds the recursion. For
  // three nested tables with cap 3, the innermost gets cap 1 and returns 1, the middle 2 and the
  // outer 3.
  if (cap <= 1) return 1;
  int deepest = 0;
  for (const auto& [key, value] : table) {
    deepest = std::max(deepest, value.depth_capped(cap - 1));
    if (deepest + 1 >= cap) break;
  }
  return deepest + 1;
}

void Table::assign(int32_t key, Variant value) {
  // A negative key is stored by its bit pattern: -1 becomes 0xffffffff and sorts after every
  // non-negative key.
  const auto k = static_cast<uint32_t>(key);
  auto [it, inserted] = table.insert_or_assign(k, std::move(value));
  (void)it;
  if (inserted) ++count;
  // Key 5 into an empty table sets next_index to 6, and a later key 2 leaves it at 6. Key
  // 0xffffffff keeps it at 0xffffffff instead of wrapping to 0.
  if (k >= next_index) next_index = k == std::numeric_limits<uint32_t>::max() ? k : k + 1;
}

namespace {

// An Int or Float as its exact double value.
double widen(const Variant& v) { return v.is_int() ? double(v.as_int()) : double(v.as_float()); }
bool numeric(const Variant& v) { return v.is_int() || v.is_float(); }

}  // namespace

Variant Variant::equal(const Variant& rhs) const {
  // Text compares by content before kinds are checked, so a String and a ConstString with the same
  // bytes are equal.
  if (is_text() && rhs.is_text()) return boolean(text() == rhs.text());
  // An Int and a Float of the same value differ in kind and so are not equal.
  if (kind() != rhs.kind()) return nil();
  switch (kind()) {
    case VariantKind::Nil:
    case VariantKind::True: return truth();
    case VariantKind::Int: return boolean(as_int() == rhs.as_int());
    case VariantKind::Float: return boolean(as_float() == rhs.as_float());
    default: return nil();  // tables and frame records never compare equal
  }
}

Variant Variant::less(const Variant& rhs) const {
  if (numeric(*this) && numeric(rhs)) {
    if (is_int() && rhs.is_int()) return boolean(as_int() < rhs.as_int());
    return boolean(widen(*this) < widen(rhs));  // both exact in double; NaN is never less
  }
  // Texts order bytewise, so "B" is less than "a".
  if (is_text() && rhs.is_text()) return boolean(text() < rhs.text());
  return nil();
}

// Sums, differences and products of two exact doubles rounded once to double
// equal the double-double result rounded to double; then to single precision.
Variant vm_add(const Variant& lhs, const Variant& rhs) {
  if (lhs.is_int() && rhs.is_int())
    return Variant::integer(int32_t(uint32_t(lhs.as_int()) + uint32_t(rhs.as_int())));
  if (numeric(lhs) && numeric(rhs)) {
    // A Float lhs takes an Int rhs through single precision first.
    double r = lhs.is_float() && rhs.is_int() ? double(float(rhs.as_int())) : widen(rhs);
    return Variant::real(float(widen(lhs) + r));
  }
  if (lhs.is_text() && rhs.is_text()) {
    std::string out(lhs.text());
    out += rhs.text();
    return Variant::string(std::move(out));
  }
  return Variant::nil();
}

Variant vm_sub(const Variant& lhs, const Variant& rhs) {
  if (lhs.is_int() && rhs.is_int())
    return Variant::integer(int32_t(uint32_t(lhs.as_int()) - uint32_t(rhs.as_int())));
  // Unlike vm_add, an Int operand here is widened straight to double.
  if (numeric(lhs) && numeric(rhs)) return Variant::real(float(widen(lhs) - widen(rhs)));
  return Variant::nil();
}

Variant vm_mul(const Variant& lhs, const Variant& rhs) {
  if (lhs.is_int() && rhs.is_int())
    return Variant::integer(int32_t(uint32_t(lhs.as_int()) * uint32_t(rhs.as_int())));
  if (numeric(lhs) && numeric(rhs)) return Variant::real(float(widen(lhs) * widen(rhs)));
  return Variant::nil();
}

Variant vm_div(const Variant& lhs, const Variant& rhs) {
  if (lhs.is_int() && rhs.is_int()) {
    int32_t a = lhs.as_int(), b = rhs.as_int();
    // Zero divisors and the one overflowing quotient give Nil. Otherwise division truncates toward
    // zero, so -7 / 2 is -3.
    if (b == 0 || (a == std::numeric_limits<int32_t>::min() && b == -1)) return Variant::nil();
    return Variant::integer(a / b);
  }
  if (numeric(lhs) && numeric(rhs)) {
    // A Float zero divisor is caught instead by the finiteness test below, which also rejects 0.0
    // / 0.0.
    if (rhs.is_int() && rhs.as_int() == 0) return Variant::nil();
    // The correctly rounded double quotient is the leading part of the refined
    // double-double quotient; its finiteness decides.
    double q = widen(lhs) / widen(rhs);
    if (!std::isfinite(q)) return Variant::nil();
    return Variant::real(float(q));
  }
  return Variant::nil();
}

Variant vm_mod(const Variant& lhs, const Variant& rhs) {
  if (!lhs.is_int() || !rhs.is_int()) return Variant::nil();
  int32_t a = lhs.as_int(), b = rhs.as_int();
  if (b == 0 || (a == std::numeric_limits<int32_t>::min() && b == -1)) return Variant::nil();
  // The remainder takes the dividend's sign: -7 % 2 is -1.
  return Variant::integer(a % b);
}

Variant vm_bittest(const Variant& lhs, const Variant& rhs) {
  if (!lhs.is_int() || !rhs.is_int()) return Variant::nil();
  int32_t bit = rhs.as_int();
  if (bit < 0 || bit > 31) return Variant::nil();
  // Testing 5 at bit 2 gives (5 >> 2) & 1 = 1, so True.
  return Variant::boolean((uint32_t(lhs.as_int()) >> bit) & 1u);
}

Variant vm_neg(const Variant& value) {
  // Wraps like the other Int operations, so -2147483648 negates to itself.
  if (value.is_int()) return Variant::integer(int32_t(0u - uint32_t(value.as_int())));
  if (value.is_float()) {
    uint32_t bits;
    float f = value.as_float();
    std::memcpy(&bits, &f, 4);
    // Flipping the sign bit negates without arithmetic, turning 0.0 into -0.0 and flipping NaN
    // too.
    bits ^= 0x80000000u;
    std::memcpy(&f, &bits, 4);
    return Variant::real(f);
  }
  return value;
}

std::string format_f32(float f) {
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f > 0 ? "inf" : "-inf";
  // Shortest round-trip digits in scientific form: "d.ddde±x".
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  bool negative = sci[0] == '-';
  if (negative) sci.erase(0, 1);
  auto e = sci.find('e');
  std::string digits = sci.substr(0, e);
  int exp = std::stoi(sci.substr(e + 1));
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  std::string out = negative ? "-" : "";
  const float mag = std::fabs(f);
  // Nonzero magnitudes below 1e-4 or from 1e16 up keep scientific form, so 1e20f gives "1e20".
  if (mag != 0.0f && (mag < 1e-4f || mag >= 1e16f)) {
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += "e" + std::to_string(exp);
    return out;
  }
  // The sign stripped above is kept, so -0.0f prints "-0.0".
  if (mag == 0.0f) return out + "0.0";
  // Fixed notation: the decimal point sits after digit exp (may be negative).
  if (exp < 0) {
    // 0.00123f has digits "123" and exponent -3, giving "0." + "00" + "123".
    out += "0." + std::string(size_t(-exp - 1), '0') + digits;
  } else if (size_t(exp) + 1 >= digits.size()) {
    // 20.0f has digits "2" and exponent 1, which are padded to "20" before ".0" is appended.
    out += digits + std::string(size_t(exp) + 1 - digits.size(), '0') + ".0";
  } else {
    // 1.5f has digits "15" and exponent 0, split into "1" and "5".
    out += digits.substr(0, size_t(exp) + 1) + "." + digits.substr(size_t(exp) + 1);
  }
  return out;
}

std::string quote_debug(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) out += fmt::format("\\u{{{:x}}}", c);
        else out += char(c);
    }
  }
  return out + "\"";
}

namespace {

void append_debug(std::string& out, const Variant& v, int depth);

void append_table(std::string& out, const Table& t, int depth) {
  out += "Table { table: {";
  bool first = true;
  // The map iterates keys in ascending unsigned order, so negative keys come last.
  for (const auto& [key, value] : t.table) {
    if (!first) out += ", ";
    first = false;
    out += std::to_string(key) + ": ";
    append_debug(out, value, depth + 1);
  }
  out += fmt::format("}}, count: {}, next_index: {} }}", t.count, t.next_index);
}

void append_debug(std::string& out, const Variant& v, int depth) {
  switch (v.kind()) {
    case VariantKind::Nil: out += "Nil"; break;
    case VariantKind::True: out += "True"; break;
    case VariantKind::Int: out += fmt::format("Int({})", v.as_int()); break;
    case VariantKind::Float: out += "Float(" + format_f32(v.as_float()) + ")"; break;
    case VariantKind::String: out += "String(" + quote_debug(v.text()) + ")"; break;
    case VariantKind::ConstString:
      out += "ConstString(" + quote_debug(v.text()) + fmt::format(", {})", v.const_offset());
      break;
    case VariantKind::Table:
      // Tables nested deeper than kMaxTableDepth below the root print as a placeholder, which
      // bounds the recursion.
      if (depth > kMaxTableDepth) {
        out += "Table(..)";
        break;
      }
      out += "Table(";
      append_table(out, *v.as_table(), depth);
      out += ")";
      break;
    case VariantKind::SavedStackInfo: {
      // as_frame unpacks packed records, so a root frame's return address prints as the full value
      // of kRootReturnAddr.
      const auto& s = v.as_frame();
      out += fmt::format(
          "SavedStackInfo(SavedStackInfo {{ stack_base: {}, stack_pos: {}, return_addr: {}, args: {} }})",
          s.stack_base, s.stack_pos, s.return_addr, s.args);
      break;
    }
  }
}

}  // namespace

std::string Variant::debug() const {
  std::string out;
  append_debug(out, *this, 0);
  return out;
}

}  // namespace zantho
