/*
 * Routes a script call by name: do_syscall finds the handler in the shared syscall table and runs
 * it on this world with the wrapped argument list. The other members here return fixed values or
 * do nothing.
 */
#include "subsystem/world/game_data.hpp"

#include "subsystem/world/syscall_table.hpp"
#include "utils/logger.hpp"

namespace zantho {

GameData::GameData() = default;
GameData::~GameData() = default;

Result<Variant> GameData::do_syscall(std::string_view name, std::vector<Variant> args) {
  const SyscallTable& table = SYSCALL_TBL();
  auto it = table.find(name);
  if (it == table.end()) {
    ZLOG_ERROR("zantho::subsystem::world", "Syscall {} not found", name);
    return Variant();
  }
  return it->second->call(*this, SyscallArgs(args));
}

bool GameData::syscall_trace() const { return false; }

uint32_t GameData::main_dissolve_type() const { return 0; }

void GameData::release_text_slots(uint32_t) {}

}  // namespace zantho
