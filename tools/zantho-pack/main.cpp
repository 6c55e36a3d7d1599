// zantho-pack: creates, lists and extracts the game's pack archives, and
// summarises save files.
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "guarded_main.hpp"
#include "base/error.hpp"
#include "tool_files.hpp"
#include "storage/std_storage.hpp"
#include "pack_folder.hpp"
#include "pack_writer.hpp"
#include "save_info.hpp"
#include "files/vfs_file.hpp"
#include "files/vfs_path.hpp"

namespace fs = std::filesystem;
using namespace zantho;

namespace {

// The help text; kTool carries it to the command-line helpers for usage errors.
constexpr const char* kUsage = R"(usage: zantho-pack COMMAND [OPTIONS] ARGS

Commands:
  create OUT.bin DIR     pack every file below DIR (names relative to DIR, '/' separated;
                         OUT.bin itself is left out when it lies below DIR); a symbolic
                         link is packed under its own name when it leads to a file or
                         folder inside DIR, and one that loops, leads nowhere or leads
                         out of DIR is refused (no pack is written)
  list PACK              print offset, size and name of every entry, sorted by name
  extract PACK DIR       write every entry below DIR (unsafe names are refused, and a
                         file already there is kept and named: nothing is overwritten)
  save-info FILE         print a save slot file's header, thumbnail size and
                         snapshot chunk, or a global save file's chunk

Options:
  --nls sjis|gbk|utf8    text encoding of entry names and save texts (default sjis)
  --thumb WxH            save-info: the thumbnail size to check against (default
                         96x72), each side 1 to 16384
  -h, --help             this text
  --version              the tool's version

Options of create that make malformed packs (for tests):
  --bom                  write names as a UTF-8 byte-order mark and UTF-8
  --set-count N          header entry count N instead of the real one
  --set-names-size N     header name-block size N instead of the real one
  --set-entry I,FIELD,V  record I gets FIELD (name_offset, data_offset, size) = V
  --truncate N           cut the finished file to N bytes

An option given to a command it does not belong to is a command-line error.

Exit status 0 on success, 1 when a file cannot be read or written or an entry
is refused, 2 for a command line it cannot use.
)";

// Passed to every tool:: helper that reports a usage error.
const tool::ToolInfo kTool{"zantho-pack", kUsage};

// Prints the message on stderr after the tool's name and returns exit status 1. Callers can
// therefore return it directly or keep it as the run's status.
int fail(const std::string& msg) {
  fmt::print(stderr, "zantho-pack: {}\n", msg);
  return 1;
}

// The usage error of a command given fewer or more words than FORM names, or
// nothing when it has its `want` words.
std::optional<int> wrong_arity(std::string_view command, const std::vector<std::string>& args, size_t want,
                               std::string_view form) {
  // For example, "create" with one word gives "create needs OUT.bin and DIR"; with three words,
  // the third one is named as unexpected.
  if (args.size() < want) return tool::usage_error(kTool, fmt::format("{} needs {}", command, form));
  if (args.size() > want)
    return tool::usage_error(kTool, fmt::format("{} needs only {}; unexpected '{}'", command, form, args[want]));
  return std::nullopt;
}

// The pack is opened from a storage folder made of its parent directory, so the path is made
// absolute first. The file's lowercased stem names the VfsFile: "/d/Data.BIN" gives folder "/d",
// file "Data.BIN" and name "data".
Result<VfsFile> open_pack_file(const std::string& path, Nls nls) {
  std::error_code ec;
  const fs::path p = fs::absolute(path, ec);
  if (ec) return Error(system_reason(ec.value()));
  auto dir = StdDir::create(p.parent_path().string());
  ZANTHO_TRY(auto source, open_pack(*dir, p.filename().string()));
  return VfsFile::from_pack_source(ascii_lower(p.stem().string()), std::move(source), nls);
}

// Copies the entries and sorts them by name, so list and extract always go in the same order,
// whatever order entries() keeps.
std::vector<std::pair<std::string, VfsEntry>> sorted_entries(const VfsFile& f) {
  std::vector<std::pair<std::string, VfsEntry>> v(f.entries().begin(), f.entries().end());
  std::sort(v.begin(), v.end(), [](auto& a, auto& b) { return a.first < b.first; });
  return v;
}

int cmd_create(const std::vector<std::string>& args, const pack::WriteOptions& opts) {
  if (auto status = wrong_arity("create", args, 2, "OUT.bin and DIR")) return *status;
  // DIR is checked before the walk, so an unusable DIR gets one message naming it.
  if (const std::string why = tool::folder_reason(args[1]); !why.empty())
    return fail(fmt::format("cannot read {}: {}", args[1], why));
  // The pack being written may lie inside DIR: its old content is not packed into the new one.
  auto inputs = pack::read_folder_inputs(args[1], args[0]);
  if (!inputs) return fail(inputs.error().to_string());
  auto packed = pack::build_pack(*inputs, opts);
  if (!packed) return fail(packed.error().to_string());
  // The whole pack is built in memory before anything is written, so a refused entry or an
  // over-large pack leaves no output file.
  if (const std::string error = tool::write_output_file(args[0], *packed); !error.empty()) return fail(error);
  return 0;
}

int cmd_list(const std::vector<std::string>& args, Nls nls) {
  if (auto status = wrong_arity("list", args, 1, "PACK")) return *status;
  if (const std::string error = tool::check_input_file(args[0]); !error.empty()) return fail(error);
  auto f = open_pack_file(args[0], nls);
  if (!f) return fail(fmt::format("{}: {}", args[0], f.error().to_string()));
  // The first two numbers come from the pack's header and the third is the count of entries the
  // reader named; in a damaged pack they can differ.
  fmt::print("# {} records, name block {} bytes, {} named entries\n", f->entry_count(), f->name_block_size(),
             f->entries().size());
  for (const auto& [name, e] : sorted_entries(*f)) {
    // An entry whose range runs past the source's length is still printed, with an "(out of
    // range)" mark.
    bool inside = e.offset + e.size <= f->source()->len();
    fmt::print("{}\t{}\t{}{}\n", e.offset, e.size, name, inside ? "" : "\t(out of range)");
  }
  return 0;
}

int cmd_extract(const std::vector<std::string>& args, Nls nls) {
  if (auto status = wrong_arity("extract", args, 2, "PACK and DIR")) return *status;
  if (const std::string error = tool::check_input_file(args[0]); !error.empty()) return fail(error);
  auto f = open_pack_file(args[0], nls);
  if (!f) return fail(fmt::format("{}: {}", args[0], f.error().to_string()));
  // One message for a folder that cannot take the entries, not one per entry.
  if (const std::string why = tool::make_output_folder(args[1]); !why.empty())
    return fail(fmt::format("cannot extract into {}: {}", args[1], why));
  auto out = StdDir::create(args[1]);
  // A refused or unreadable entry sets status to 1 and the loop goes on. Only a failed write ends
  // the extraction at once.
  int status = 0;
  for (const auto& [name, e] : sorted_entries(*f)) {
    std::string rel = game_relative_path(name);
    // An empty path, a path ending in '/', or one is_safe_game_path rejects is refused.
    if (rel.empty() || rel.ends_with('/') || !is_safe_game_path(rel)) {
      status = fail(fmt::format("refusing entry name {}", name));
      continue;
    }
    // No option asks for overwriting: a file already there is kept and named.
    std::error_code ec;
    // symlink_status is used so that a link already at the target counts as existing even when it
    // leads nowhere, and it is kept as well.
    if (const fs::path target = fs::path(args[1]) / rel; fs::exists(fs::symlink_status(target, ec))) {
      status = fail(fmt::format("{} already exists; not overwritten", target.string()));
      continue;
    }
    auto stream = f->open_stream_with_len(name);
    if (!stream) {
      status = fail(stream.error().to_string());
      continue;
    }
    // The whole entry is read into memory before it is written.
    auto bytes = stream->stream->read_to_end();
    if (!bytes) {
      status = fail(fmt::format("{}: {}", name, bytes.error().to_string()));
      continue;
    }
    // A file that cannot be written ends the extraction, with its one message.
    if (auto st = out->write(rel, *bytes); !st)
      return fail(fmt::format("cannot write {}: {}", (fs::path(args[1]) / rel).string(),
                              storage_error_text(st.error())));
  }
  return status;
}

// Parses "I,FIELD,V": the first comma ends the index, the last comma starts the value, and the
// text between them is the field. For example, "2,size,0" sets record 2's size to 0. Text with
// only one comma fails because a == b.
bool parse_entry_fault(std::string_view text, pack::EntryFault& f) {
  size_t a = text.find(','), b = text.rfind(',');
  if (a == std::string_view::npos || a == b) return false;
  uint32_t value = 0;
  // read_number returns an empty string when the number is valid and in range, so any text back
  // means failure.
  if (!tool::read_number("--set-entry", text.substr(0, a), size_t{0}, SIZE_MAX, f.index).empty() ||
      !tool::read_number("--set-entry", text.substr(b + 1), uint32_t{0}, UINT32_MAX, value).empty())
    return false;
  std::string_view field = text.substr(a + 1, b - a - 1);
  // One option sets one field; several --set-entry options for the same index all apply in
  // build_pack.
  if (field == "name_offset") f.name_offset = value;
  else if (field == "data_offset") f.data_offset = value;
  else if (field == "size") f.size = value;
  else return false;
  return true;
}

// An option of the tool and the commands it belongs to.
struct PackOption {
  tool::OptionSpec spec;
  std::string_view commands;  // space-separated
};

// tool_main builds the parser's option list from this table, and option_elsewhere checks each
// given option against its commands.
constexpr PackOption kOptions[] = {
    {{"--nls", "sjis|gbk|utf8"}, "create list extract save-info"},
    {{"--thumb", "WxH"}, "save-info"},
    {{"--bom", ""}, "create"},
    {{"--set-count", "N"}, "create"},
    {{"--set-names-size", "N"}, "create"},
    {{"--set-entry", "I,FIELD,V"}, "create"},
    {{"--truncate", "N"}, "create"},
};

// Space-separated, as listed() expects; "help" is handled before this check and so does not
// appear.
constexpr std::string_view kCommands = "create list extract save-info";

// Whether WORD is one of the space-separated LIST.
bool listed(std::string_view list, std::string_view word) {
  for (std::string_view item : tool::split_value(list, ' '))
    if (item == word) return true;
  return false;
}

// The usage error of an option given to a command it does not belong to.
std::optional<int> option_elsewhere(const tool::CommandLine& line, std::string_view command) {
  // Options missing from kOptions are passed over here. The first known option, in command-line
  // order, that does not belong to the command is reported.
  for (const tool::GivenOption& o : line.options) {
    const auto* known = std::find_if(std::begin(kOptions), std::end(kOptions),
                                     [&](const PackOption& p) { return p.spec.name == o.name; });
    if (known != std::end(kOptions) && !listed(known->commands, command))
      return tool::usage_error(kTool, fmt::format("option '{}' does not apply to {}", o.name, command));
  }
  return std::nullopt;
}

// The largest side --thumb takes, as the other tools' sizes.
constexpr uint32_t kMaxThumbSide = 16384;

}  // namespace

// Steps run in this order: parse the line, check the command, check where each option belongs,
// read the option values, then dispatch. An option given to the wrong command is therefore
// reported before its value is checked.
static int tool_main(int argc, char** argv) {
  const tool::ToolInfo& info = kTool;
  std::vector<tool::OptionSpec> options;
  for (const PackOption& o : kOptions) options.push_back(o.spec);
  const auto line = tool::parse_command_line(info, options, argc, argv);
  // When the parser sets an exit status, the run ends with it.
  if (line.exit_status) return *line.exit_status;
  if (line.operands.empty()) return tool::usage_error(info, "no command");
  const std::string& command = line.operands[0];
  // "help" is not in kCommands, so it prints the usage without the option checks.
  if (command == "help") {
    fmt::print("{}", kUsage);
    return 0;
  }
  if (!listed(kCommands, command)) return tool::usage_error(info, "unknown command '" + command + "'");
  if (auto status = option_elsewhere(line, command)) return *status;
  pack::WriteOptions opts;
  // These defaults match the usage text; a valid --thumb replaces both sides.
  uint32_t thumb_w = 96, thumb_h = 72;
  const std::vector<std::string> rest(line.operands.begin() + 1, line.operands.end());
  // Options are read in the order given. A repeated option keeps its last value, except
  // --set-entry, whose values all accumulate.
  for (const tool::GivenOption& o : line.options) {
    const std::string& v = o.value;
    if (o.name == "--nls") {
      auto nls = nls_from_str(v);
      if (!nls) return tool::usage_error(info, "option '--nls' needs sjis, gbk or utf8, not '" + v + "'");
      opts.nls = *nls;
    } else if (o.name == "--thumb") {
      const auto parts = tool::split_value(v, 'x');
      if (parts.size() != 2) return tool::usage_error(info, "option '--thumb' needs WxH, not '" + v + "'");
      // Each side must be 1 to kMaxThumbSide, so "96x72" sets thumb_w to 96 and thumb_h to 72.
      for (const auto& [part, out] : {std::pair{parts[0], &thumb_w}, std::pair{parts[1], &thumb_h}})
        if (auto error = tool::read_number("--thumb", part, uint32_t{1}, kMaxThumbSide, *out); !error.empty())
          return tool::usage_error(info, error);
    } else if (o.name == "--bom") {
      opts.utf8_bom = true;
    } else if (o.name == "--set-count" || o.name == "--set-names-size") {
      uint32_t n = 0;
      if (auto error = tool::read_number(o.name, v, uint32_t{0}, UINT32_MAX, n); !error.empty())
        return tool::usage_error(info, error);
      (o.name == "--set-count" ? opts.count : opts.name_block_size) = n;
    } else if (o.name == "--set-entry") {
      pack::EntryFault f;
      if (!parse_entry_fault(v, f))
        return tool::usage_error(info, "option '--set-entry' needs I,FIELD,VALUE with FIELD name_offset, "
                                       "data_offset or size and VALUE from 0 to 4294967295, not '" + v + "'");
      opts.faults.push_back(f);
    } else if (o.name == "--truncate") {
      uint64_t n = 0;
      if (auto error = tool::read_number("--truncate", v, uint64_t{0}, UINT64_MAX, n); !error.empty())
        return tool::usage_error(info, error);
      // build_pack cuts the file only when this is smaller than the finished size, so a larger
      // value leaves it whole.
      opts.truncate_to = n;
    }
  }
  if (command == "create") return cmd_create(rest, opts);
  if (command == "list") return cmd_list(rest, opts.nls);
  if (command == "extract") return cmd_extract(rest, opts.nls);
  // After the three commands above, save-info is the only command left in kCommands, so it needs
  // no test of its own.
  if (auto status = wrong_arity("save-info", rest, 1, "FILE")) return *status;
  return pack::save_info(rest[0], opts.nls, thumb_w, thumb_h);
}

int main(int argc, char** argv) { return zantho::tool::guarded_main("zantho-pack", tool_main, argc, argv); }
