// The process-wide table of named host functions, built once on first use from
// every family of handlers; the host hands it to the world.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "world/syscaller.hpp"

namespace zantho {

// Builds a fresh table (the shared one is SYSCALL_TBL()).
SyscallTable build_syscall_table();
// The table every world reads; built on the first call, read-only afterwards.
const SyscallTable& SYSCALL_TBL();

// The 149 names of the catalogue, sorted by bytes.
const std::vector<std::string_view>& syscall_catalogue();

// Answers every call with a warning naming the function, and Nil.
class UnimplementedNamed final : public Syscaller {
 public:
  explicit UnimplementedNamed(std::string name) : name_(std::move(name)) {}
  Result<Variant> call(GameData& world, const SyscallArgs& args) const override;
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

// One family's handlers, in insertion order.
struct SyscallEntry {
  std::string_view name;
  SyscallFn fn;
  BoundSyscall::Invoke from_script = nullptr;  // fn as the interpreter calls it
};

// Handler F called from a script: the host is the world that bound it. One
// function per handler, with the handler's body inlined into it, so a script's
// call reaches the handler's work in one jump.
template <SyscallFn F, class World = GameData>
#if defined(__GNUC__)
__attribute__((flatten))
#endif
Result<Variant> call_from_script(ScriptHost& host, const void*, std::span<const Variant> args) {
  return F(static_cast<World&>(host), SyscallArgs(args));
}

// The entry of handler F under a name.
template <SyscallFn F>
constexpr SyscallEntry entry(std::string_view name) {
  return {name, F, &call_from_script<F>};
}

}  // namespace zantho
