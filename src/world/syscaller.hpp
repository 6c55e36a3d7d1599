// The interface of a script-callable host function and its argument view.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "vm/syscall_bindings.hpp"
#include "vm/variant.hpp"
#include "base/result.hpp"

namespace zantho {

class GameData;

// A call's arguments: argument i beyond those given reads as Nil.
class SyscallArgs {
 public:
  explicit SyscallArgs(std::span<const Variant> values) : values_(values) {}
  const Variant& operator[](size_t i) const { return i < values_.size() ? values_[i] : nil_value(); }
  size_t count() const { return values_.size(); }

 private:
  static const Variant& nil_value() {
    static const Variant nil;
    return nil;
  }
  std::span<const Variant> values_;
};

class Syscaller {
 public:
  virtual ~Syscaller() = default;
  virtual Result<Variant> call(GameData& world, const SyscallArgs& args) const = 0;
};

// A handler whose behaviour is one function; each key gets its own instance.
using SyscallFn = Result<Variant> (*)(GameData& world, const SyscallArgs& args);

class FnSyscaller final : public Syscaller {
 public:
  // from_script, when given, is fn made callable from the interpreter in one
  // step (call_from_script in syscalls/syscall_table.hpp).
  explicit FnSyscaller(SyscallFn fn, BoundSyscall::Invoke from_script = nullptr)
      : fn_(fn), from_script_(from_script) {}
  Result<Variant> call(GameData& world, const SyscallArgs& args) const override { return fn_(world, args); }
  SyscallFn function() const { return fn_; }
  BoundSyscall::Invoke from_script() const { return from_script_; }

 private:
  SyscallFn fn_;
  BoundSyscall::Invoke from_script_;
};

// Host functions by name; the host fills it from every family of handlers.
using SyscallTable = std::map<std::string, std::shared_ptr<const Syscaller>, std::less<>>;

}  // namespace zantho
