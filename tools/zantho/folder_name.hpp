// The game folder's path as the engine takes it: UTF-8 text.
#pragma once

#include <string>
#include <string_view>

namespace zantho::player {

// Why PATH cannot be handed to the engine ("its name is not valid UTF-8", or
// the folder above it whose name is not), or "" when it can. Bytes that are
// not UTF-8 are shown as \xNN.
std::string folder_name_problem(std::string_view path);

}  // namespace zantho::player
