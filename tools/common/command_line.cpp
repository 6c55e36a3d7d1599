/*
 * Parses a tool's argv into given options and operands, and prints help, version and usage errors
 * itself. parse_command_line reads the words once, sorts each with looks_like_option and matches
 * it against the tool's OptionSpec list. A spec with a non-empty value name takes the next word as
 * its value. Any early stop records its status in exit_status and returns at once, so later words
 * are never read. has and value then query the collected options, while read_number and
 * split_value let a tool check option values afterwards.
 */
#include "command_line.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace zantho::tool {

namespace {

const OptionSpec* find_option(std::span<const OptionSpec> options, std::string_view word) {
  // The match is exact and case-sensitive; if a list repeats a name, the first spec with it wins.
  auto it = std::find_if(options.begin(), options.end(), [&](const OptionSpec& o) { return o.name == word; });
  return it == options.end() ? nullptr : &*it;
}

bool is_builtin(std::string_view word) { return word == "-h" || word == "--help" || word == "--version"; }

// "-" alone names standard input or output, and negative numbers are values.
bool looks_like_option(std::string_view word) {
  // "-" and "-5" fail this test and become operands, while "--" and "-o" pass it.
  return word.size() > 1 && word[0] == '-' && !(word[1] >= '0' && word[1] <= '9');
}

}  // namespace

bool CommandLine::has(std::string_view name) const {
  return std::any_of(options.begin(), options.end(), [&](const GivenOption& o) { return o.name == name; });
}

std::optional<std::string> CommandLine::value(std::string_view name) const {
  // Searched from the back, so "-o a -o b" gives "b".
  for (auto it = options.rbegin(); it != options.rend(); ++it)
    if (it->name == name) return it->value;
  return std::nullopt;
}

int usage_error(const ToolInfo& tool, std::string_view message) {
  std::fprintf(stderr, "%.*s: %.*s\ntry '%.*s --help' for usage\n", int(tool.name.size()), tool.name.data(),
               int(message.size()), message.data(), int(tool.name.size()), tool.name.data());
  return kUsageStatus;
}

std::string read_number(std::string_view option, std::string_view text, uint64_t lo, uint64_t hi, uint64_t& out) {
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars refuses a leading sign or space, and the end check refuses trailing text: "7x"
  // fails, "007" gives 7, and "99" with the range 0 to 9 fails.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty() || value < lo || value > hi)
    return "option '" + std::string(option) + "' needs a number from " + std::to_string(lo) + " to " +
           std::to_string(hi) + ", not '" + std::string(text) + "'";
  out = value;
  return {};
}

// Empty parts are kept: "a,,b" gives {"a", "", "b"}, and a trailing separator adds a final empty
// part.
std::vector<std::string_view> split_value(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t at = text.find(sep, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

CommandLine parse_command_line(const ToolInfo& tool, std::span<const OptionSpec> options, int argc,
                               const char* const* argv) {
  CommandLine line;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    // After "--", every word is an operand, even "-h".
    if (options_ended || !looks_like_option(word)) {
      line.operands.emplace_back(word);
      continue;
    }
    if (word == "--") {
      options_ended = true;
    } else if (word == "-h" || word == "--help") {
      std::fwrite(tool.usage.data(), 1, tool.usage.size(), stdout);
      line.exit_status = 0;
      return line;
    } else if (word == "--version") {
      const std::string_view version = project_version();
      std::printf("%.*s %.*s\n", int(tool.name.size()), tool.name.data(), int(version.size()), version.data());
      line.exit_status = 0;
      return line;
    } else if (const OptionSpec* spec = find_option(options, word)) {
      GivenOption given{spec->name, {}};
      if (!spec->value.empty()) {
        // The next word is the value, unless there is none or it is itself an option.
        const bool missing =
            i + 1 >= argc || is_builtin(argv[i + 1]) || find_option(options, argv[i + 1]) != nullptr;
        if (missing) {
          line.exit_status = usage_error(
              tool, "option '" + std::string(word) + "' needs a value (" + std::string(spec->value) + ")");
          return line;
        }
        // ++i steps past the value it takes, so the loop does not read that word again on its own.
        given.value = argv[++i];
      }
      line.options.push_back(std::move(given));
    } else {
      line.exit_status = usage_error(tool, "unknown option '" + std::string(word) + "'");
      return line;
    }
  }
  return line;
}

}  // namespace zantho::tool
