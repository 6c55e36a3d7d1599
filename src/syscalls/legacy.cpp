// The older dialect's menu and title hooks that do nothing on this engine: they
// answer Nil, read nothing and log nothing. The rest of the dialect is not built.
#include "syscalls/families.hpp"

namespace zantho {
namespace {

Result<Variant> no_op(GameData&, const SyscallArgs&) { return Variant(); }

const SyscallEntry kEntries[] = {
    {"SaveLoadMenu", no_op}, {"LoadTitle", no_op},    {"SaveTitle", no_op},  {"SysProjFolder", no_op},
    {"SysAtSkipName", no_op}, {"MenuMessSkip", no_op}, {"TitleMenu", no_op},
};

}  // namespace

std::span<const SyscallEntry> legacy_noop_syscalls() { return kEntries; }

}  // namespace zantho
