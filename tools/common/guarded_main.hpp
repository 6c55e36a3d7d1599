// The last line of defence of a tool's main: an exception that got past the
// tool's own error handling ends the run with one line on standard error and
// status 1, not with the runtime's abort message and a core dump.
#pragma once

#include <string_view>

namespace zantho::tool {

// Runs BODY(argc, argv) and returns its status. An exception it throws is
// printed as "TOOL: internal error: WHAT" on one line, and the status is 1.
int guarded_main(std::string_view tool, int (*body)(int, char**), int argc, char** argv) noexcept;

}  // namespace zantho::tool
