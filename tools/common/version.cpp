/*
 * Returns the project version compiled in through the ZANTHO_VERSION macro.
 */
#include "command_line.hpp"

namespace zantho::tool {

std::string_view project_version() { return ZANTHO_VERSION; }

}  // namespace zantho::tool
