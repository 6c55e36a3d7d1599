// The files below a folder as the entries of a new pack. Each entry is named by
// its own path inside the folder, never by where a symbolic link leads.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"
#include "pack_writer.hpp"

namespace zantho::pack {

// Every regular file below DIR, named relative to DIR with '/' separators and
// sorted by name. LEAVE_OUT, the pack being written, is not packed when it lies
// below DIR. A symbolic link whose target lies inside DIR is packed under its
// own name (a file with the target's bytes, a folder with its files below the
// link's name); a link that loops, leads nowhere or leads out of DIR fails the
// whole walk with one message naming it, as does a file or folder that cannot
// be read. Other kinds of file (pipes, sockets, devices) are passed over.
Result<std::vector<PackInput>> read_folder_inputs(const std::string& dir, const std::string& leave_out);

}  // namespace zantho::pack
