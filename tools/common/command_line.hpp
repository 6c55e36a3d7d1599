// The command-line convention every tool follows: -h and --help print the usage
// on standard output, --version prints the tool and project version (both exit
// 0); an unknown option or an option without its value is named on standard
// error with a hint at --help (exit 2). "--" ends the options.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zantho::tool {

// An option a tool accepts, such as "--nls" or "-o". `value` names the value it
// takes ("sjis|gbk|utf8"); empty for a switch.
struct OptionSpec {
  std::string_view name;
  std::string_view value;
};

struct ToolInfo {
  std::string_view name;   // "zantho-pack"
  std::string_view usage;  // the --help text
};

struct GivenOption {
  std::string_view name;
  std::string value;  // empty for a switch
};

struct CommandLine {
  std::vector<GivenOption> options;   // in the order given
  std::vector<std::string> operands;  // every other word, in order
  // Set when main should return this status at once (help, version, usage error).
  std::optional<int> exit_status;

  bool has(std::string_view name) const;
  // The value of the last use of the option.
  std::optional<std::string> value(std::string_view name) const;
};

// The exit status of a command line that cannot be used.
inline constexpr int kUsageStatus = 2;

// Reads argv[1..argc) by the convention above. Help, version and usage errors
// are printed here and leave `exit_status` set.
CommandLine parse_command_line(const ToolInfo& tool, std::span<const OptionSpec> options, int argc,
                               const char* const* argv);

// Prints "NAME: MESSAGE" and the --help hint on standard error; returns kUsageStatus.
int usage_error(const ToolInfo& tool, std::string_view message);

// Reads TEXT, the value of OPTION, as a whole decimal number from LO to HI.
// Returns "" on success; otherwise the usage error's message, which names the
// option, the range and the value given ("option '--level' needs a number from
// 0 to 9, not '99'"). Signs, spaces and other bases are refused.
std::string read_number(std::string_view option, std::string_view text, uint64_t lo, uint64_t hi, uint64_t& out);

template <class T>
std::string read_number(std::string_view option, std::string_view text, T lo, T hi, T& out) {
  uint64_t wide = 0;
  std::string error = read_number(option, text, uint64_t(lo), uint64_t(hi), wide);
  if (error.empty()) out = static_cast<T>(wide);
  return error;
}

// The parts of TEXT between SEP characters: "1,2" gives {"1", "2"}, "" gives {""}.
std::vector<std::string_view> split_value(std::string_view text, char sep);

// The project's version, as CMake declares it.
std::string_view project_version();

}  // namespace zantho::tool
