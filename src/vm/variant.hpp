// Script values: the tagged Variant every opcode, global and syscall handles,
// the script Table, and the call-frame record the interpreter keeps on the stack.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace zantho {

// The kind's index is also its stored variant index.
enum class VariantKind : uint8_t {
  Nil = 0,
  True = 1,
  Int = 2,
  Float = 3,
  String = 4,
  ConstString = 5,
  Table = 6,
  SavedStackInfo = 7,
};

inline constexpr uint64_t kRootReturnAddr = ~uint64_t{0};

struct SavedStackInfo {
  uint64_t stack_base = 0;
  uint64_t stack_pos = 0;
  uint64_t return_addr = 0;  // kRootReturnAddr marks a thread's outermost frame
  uint64_t args = 0;
  bool operator==(const SavedStackInfo&) const = default;
};

struct Table;

// Tables nest at most this deep; deeper assignments are refused so that copying,
// formatting and freeing never recurse without bound.
inline constexpr int kMaxTableDepth = 64;

// Hot accessors must inline into the interpreter loop, whose size would
// otherwise make the compiler give up on them.
#if defined(__GNUC__)
#define ZANTHO_HOT_INLINE inline __attribute__((always_inline))
#else
#define ZANTHO_HOT_INLINE inline
#endif

// 16 bytes, so that a stack slot is one aligned pair of words and moving a value
// is two loads and two stores: the kind, an ownership flag, a 32-bit side field
// and an 8-byte payload. Strings and tables live on the heap behind the payload
// pointer, owned by this value alone (copies are deep). A frame record is packed
// into the side field and payload when its fields are small, which they always
// are for frames the interpreter makes; any other record is boxed on the heap.
class Variant {
 public:
  Variant() noexcept : head_(0), u_{} {}
  ~Variant() {
    if (owns_heap()) release_heap();
  }
  Variant(const Variant& other) : head_(other.head_ & ~kHeapBit), u_(other.u_) {
    if (other.owns_heap()) copy_heap(other);
  }
  Variant(Variant&& other) noexcept : head_(other.head_), u_(other.u_) { other.head_ = 0; }
  Variant& operator=(const Variant& other) {
    if (this != &other) {
      Variant copy(other);
      take(copy);
    }
    return *this;
  }
  Variant& operator=(Variant&& other) noexcept {
    take(other);
    return *this;
  }

  static Variant nil() { return Variant(); }
  static Variant truth() { Variant v; v.head_ = head(VariantKind::True); return v; }
  static Variant boolean(bool b) { return b ? truth() : nil(); }
  static Variant integer(int32_t i) { Variant v; v.head_ = head(VariantKind::Int); v.u_.i = i; return v; }
  static Variant real(float f) { Variant v; v.head_ = head(VariantKind::Float); v.u_.f = f; return v; }
  static Variant string(std::string text);
  static Variant const_string(std::string text, uint32_t offset);
  static Variant table(Table t);
  static Variant frame(const SavedStackInfo& info) {
    Variant v;
    v.set_frame(info);
    return v;
  }

  // Only strings, tables and boxed frame records own storage.
  bool owns_heap() const { return (head_ & kHeapBit) != 0; }

  // In-place stores for the interpreter's fast paths.
  ZANTHO_HOT_INLINE void set_int(int32_t i) {
    if (owns_heap()) release_heap();
    head_ = head(VariantKind::Int);
    u_.i = i;
  }
  ZANTHO_HOT_INLINE void set_nil() {
    if (owns_heap()) release_heap();
    head_ = 0;
  }
  ZANTHO_HOT_INLINE void set_bool(bool b) {
    if (owns_heap()) release_heap();
    head_ = b ? head(VariantKind::True) : 0;
  }
  ZANTHO_HOT_INLINE void set_frame(const SavedStackInfo& info) {
    if (owns_heap()) release_heap();
    if (frame_packable(info)) {
      head_ = head(VariantKind::SavedStackInfo, false, uint32_t(info.return_addr));
      u_.bits = pack_frame(info.stack_base, info.stack_pos, info.args);
    } else {
      box_frame(info);
    }
  }
  // Sets the args field of a frame record.
  ZANTHO_HOT_INLINE void set_frame_args(uint64_t args) {
    if (is_packed_frame() && args <= 0xffffffff) {
      u_.bits = (u_.bits & 0xffffffff) | args << 32;
      return;
    }
    SavedStackInfo info = as_frame();
    info.args = args;
    set_frame(info);
  }

  // The interpreter's call and return paths read and write packed frame
  // records directly. A packed return address of kPackedRootAddr is the root's.
  static constexpr uint32_t kPackedRootAddr = 0xffffffff;
  bool is_packed_frame() const {
    return (head_ & (0xff | kHeapBit)) == uint64_t(VariantKind::SavedStackInfo);
  }
  uint64_t packed_stack_base() const { return u_.bits & 0xffff; }
  uint64_t packed_stack_pos() const { return (u_.bits >> 16) & 0xffff; }
  uint64_t packed_args() const { return u_.bits >> 32; }
  uint32_t packed_return_addr() const { return aux(); }
  // A record with base and pos at most 0xffff, return_addr below kPackedRootAddr.
  ZANTHO_HOT_INLINE void set_packed_frame(uint64_t base, uint64_t pos, uint32_t return_addr, uint32_t args = 0) {
    if (owns_heap()) release_heap();
    head_ = head(VariantKind::SavedStackInfo, false, return_addr);
    u_.bits = pack_frame(base, pos, args);
  }

  // Copy-assignment: a plain word copy for values that own nothing.
  ZANTHO_HOT_INLINE void assign(const Variant& src) {
    if (!((head_ | src.head_) & kHeapBit)) {
      head_ = src.head_;
      u_ = src.u_;
    } else {
      *this = src;
    }
  }

  // Move-assignment; src is left Nil (taking from itself changes nothing).
  ZANTHO_HOT_INLINE void take(Variant& src) {
    const uint64_t h = src.head_;
    const Payload u = src.u_;
    src.head_ = 0;
    if (owns_heap()) release_heap();
    head_ = h;
    u_ = u;
  }

  VariantKind kind() const { return VariantKind(uint8_t(head_)); }
  bool is_nil() const { return kind() == VariantKind::Nil; }
  bool is_int() const { return kind() == VariantKind::Int; }
  bool is_float() const { return kind() == VariantKind::Float; }
  bool is_table() const { return kind() == VariantKind::Table; }
  bool is_frame() const { return kind() == VariantKind::SavedStackInfo; }
  bool is_text() const { return kind() == VariantKind::String || kind() == VariantKind::ConstString; }
  // Every value but Nil counts as true.
  bool truthy() const { return kind() != VariantKind::Nil; }

  int32_t as_int() const { return u_.i; }
  float as_float() const { return u_.f; }
  // The text of a String or ConstString; empty for other kinds.
  std::string_view text() const { return is_text() ? std::string_view(*u_.str) : std::string_view(); }
  uint32_t const_offset() const { return kind() == VariantKind::ConstString ? aux() : 0; }
  Table* as_table() { return is_table() ? u_.table : nullptr; }
  const Table* as_table() const { return is_table() ? u_.table : nullptr; }
  // The frame record of a SavedStackInfo value.
  ZANTHO_HOT_INLINE SavedStackInfo as_frame() const {
    if (owns_heap()) return *u_.frame;
    return SavedStackInfo{u_.bits & 0xffff, (u_.bits >> 16) & 0xffff,
                          aux() == kPackedRootAddr ? kRootReturnAddr : uint64_t(aux()), u_.bits >> 32};
  }

  // Nesting depth: 0 for a non-table, 1 for a table of scalars, ... Never looks
  // deeper than kMaxTableDepth + 1 levels, so it is safe on any value.
  int depth() const { return depth_capped(kMaxTableDepth + 1); }
  int depth_capped(int cap) const;

  // Comparisons of the script (True or Nil).
  Variant equal(const Variant& rhs) const;
  Variant not_equal(const Variant& rhs) const { return boolean(!equal(rhs).truthy()); }
  Variant less(const Variant& rhs) const;
  Variant greater(const Variant& rhs) const { return rhs.less(*this); }
  Variant less_equal(const Variant& rhs) const { return boolean(!greater(rhs).truthy()); }
  Variant greater_equal(const Variant& rhs) const { return boolean(!less(rhs).truthy()); }
  Variant logical_and(const Variant& rhs) const { return boolean(truthy() && rhs.truthy()); }
  Variant logical_or(const Variant& rhs) const { return boolean(truthy() || rhs.truthy()); }

  // The debug text log messages print: Nil, Int(5), Float(1.5), String("a"), ...
  std::string debug() const;

 private:
  static bool frame_packable(const SavedStackInfo& info) {
    return info.stack_base <= 0xffff && info.stack_pos <= 0xffff && info.args <= 0xffffffff &&
           (info.return_addr < kPackedRootAddr || info.return_addr == kRootReturnAddr);
  }
  static uint64_t pack_frame(uint64_t base, uint64_t pos, uint64_t args) {
    return base | pos << 16 | args << 32;
  }
  void box_frame(const SavedStackInfo& info);
  void copy_heap(const Variant& other);
  void release_heap();

  // The head word: kind in bits 0-7, kHeapBit when the payload pointer owns
  // its target, and a 32-bit side field in bits 32-63 (a ConstString's offset,
  // a packed frame's return address). It is always written whole: a narrower
  // store followed by a wide load of the same slot stalls the CPU.
  static constexpr uint64_t kHeapBit = 0x100;
  static constexpr uint64_t head(VariantKind k, bool heap = false, uint32_t aux = 0) {
    return uint64_t(k) | (heap ? kHeapBit : 0) | uint64_t(aux) << 32;
  }
  uint32_t aux() const { return uint32_t(head_ >> 32); }

  uint64_t head_;
  union Payload {
    int32_t i;
    float f;
    uint64_t bits;         // a packed frame: base, pos, args
    std::string* str;      // String, ConstString
    Table* table;          // Table
    SavedStackInfo* frame; // a boxed frame record
  } u_;
};

static_assert(sizeof(Variant) == 16);

struct Table {
  std::map<uint32_t, Variant> table;
  uint32_t count = 0;       // distinct keys ever inserted
  uint32_t next_index = 0;  // one past the largest key, saturating

  // Element assignment: the key is the Int's 32-bit pattern.
  void assign(int32_t key, Variant value);
  // nullptr when absent.
  const Variant* find(int32_t key) const {
    auto it = table.find(static_cast<uint32_t>(key));
    return it == table.end() ? nullptr : &it->second;
  }
  int depth() const { return depth_capped(kMaxTableDepth + 1); }
  int depth_capped(int cap) const;
};

// Arithmetic of the script; an undefined operation gives Nil.
Variant vm_add(const Variant& lhs, const Variant& rhs);
Variant vm_sub(const Variant& lhs, const Variant& rhs);
Variant vm_mul(const Variant& lhs, const Variant& rhs);
Variant vm_div(const Variant& lhs, const Variant& rhs);
Variant vm_mod(const Variant& lhs, const Variant& rhs);
Variant vm_bittest(const Variant& lhs, const Variant& rhs);
Variant vm_neg(const Variant& value);

// Rust-style debug text of an f32: shortest round-trip digits, "2.0", "1e20", "NaN".
std::string format_f32(float f);
// A string quoted with backslash escapes.
std::string quote_debug(std::string_view text);

}  // namespace zantho
