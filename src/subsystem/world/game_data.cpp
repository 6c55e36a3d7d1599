#include "subsystem/world/game_data.hpp"

#include "script/global.hpp"
#include "subsystem/world/syscall_table.hpp"
#include "utils/logger.hpp"

namespace zantho {

GameData::GameData() {
  motion.color_manager.set_int_var_reader([](uint32_t index) { return get_int_var(int32_t(index)); });
}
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

uint32_t GameData::main_dissolve_type() const { return uint32_t(motion.dissolve.dissolve_type); }

void GameData::release_text_slots(uint32_t) {}

}  // namespace zantho
