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

class Variant {
 public:
  Variant() noexcept : kind_(VariantKind::Nil), u_{} {}
  ~Variant();
  Variant(const Variant& other) : kind_(other.kind_), u_(other.u_) {
    if (other.owns_heap()) copy_heap(other);
  }
  Variant(Variant&& other) noexcept
      : kind_(other.kind_), u_(other.u_), str_(std::move(other.str_)), table_(std::move(other.table_)) {
    other.kind_ = VariantKind::Nil;
  }
  Variant& operator=(const Variant& other) {
    if (this != &other) {
      Variant copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  Variant& operator=(Variant&& other) noexcept {
    if (this != &other) {
      kind_ = other.kind_;
      u_ = other.u_;
      str_ = std::move(other.str_);
      table_ = std::move(other.table_);
      other.kind_ = VariantKind::Nil;
    }
    return *this;
  }

  static Variant nil() { return Variant(); }
  static Variant truth() { Variant v; v.kind_ = VariantKind::True; return v; }
  static Variant boolean(bool b) { return b ? truth() : nil(); }
  static Variant integer(int32_t i) { Variant v; v.kind_ = VariantKind::Int; v.u_.i = i; return v; }
  static Variant real(float f) { Variant v; v.kind_ = VariantKind::Float; v.u_.f = f; return v; }
  static Variant string(std::string text);
  static Variant const_string(std::string text, uint32_t offset);
  static Variant table(Table t);
  static Variant frame(SavedStackInfo info) {
    Variant v; v.kind_ = VariantKind::SavedStackInfo; v.u_.frame = info; return v;
  }

  // Only strings and tables own storage; every other kind leaves both pointers null.
  bool owns_heap() const {
    return kind_ == VariantKind::String || kind_ == VariantKind::ConstString || kind_ == VariantKind::Table;
  }

  // In-place stores for the interpreter's fast paths.
  void set_int(int32_t i) {
    if (owns_heap()) release_heap();
    kind_ = VariantKind::Int;
    u_.i = i;
  }
  void set_nil() {
    if (owns_heap()) release_heap();
    kind_ = VariantKind::Nil;
  }
  void set_bool(bool b) {
    if (owns_heap()) release_heap();
    kind_ = b ? VariantKind::True : VariantKind::Nil;
  }

  void set_frame(const SavedStackInfo& info) {
    if (owns_heap()) release_heap();
    kind_ = VariantKind::SavedStackInfo;
    u_.frame = info;
  }
  // Copy-assignment with a fast path for values that own nothing.
  void assign(const Variant& src) {
    if (!(owns_heap() || src.owns_heap())) {
      kind_ = src.kind_;
      u_ = src.u_;
    } else {
      *this = src;
    }
  }

  // Move-assignment with the same fast path; src is left Nil.
  void take(Variant& src) {
    if (!(owns_heap() || src.owns_heap())) {
      kind_ = src.kind_;
      u_ = src.u_;
      src.kind_ = VariantKind::Nil;
    } else {
      *this = std::move(src);
    }
  }

  VariantKind kind() const { return kind_; }
  bool is_nil() const { return kind_ == VariantKind::Nil; }
  bool is_int() const { return kind_ == VariantKind::Int; }
  bool is_float() const { return kind_ == VariantKind::Float; }
  bool is_table() const { return kind_ == VariantKind::Table; }
  bool is_frame() const { return kind_ == VariantKind::SavedStackInfo; }
  bool is_text() const { return kind_ == VariantKind::String || kind_ == VariantKind::ConstString; }
  // Every value but Nil counts as true.
  bool truthy() const { return kind_ != VariantKind::Nil; }

  int32_t as_int() const { return u_.i; }
  float as_float() const { return u_.f; }
  // The text of a String or ConstString; empty for other kinds.
  std::string_view text() const { return str_ ? std::string_view(*str_) : std::string_view(); }
  uint32_t const_offset() const { return u_.offset; }
  Table* as_table() { return table_.get(); }
  const Table* as_table() const { return table_.get(); }
  const SavedStackInfo& as_frame() const { return u_.frame; }
  SavedStackInfo& as_frame() { return u_.frame; }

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
  void copy_heap(const Variant& other);
  void release_heap();

  VariantKind kind_;
  union Payload {
    int32_t i;
    float f;
    uint32_t offset;
    SavedStackInfo frame;
  } u_;
  std::unique_ptr<std::string> str_;
  std::unique_ptr<Table> table_;
};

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
