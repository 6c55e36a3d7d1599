// Every tool follows one command-line convention; each is run here as a process.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tool_process.hpp"

namespace {

using zantho::test::Outcome;
using zantho::test::run;
using zantho::test::tools;

// An option of each tool that takes a value (the media tool has none).
const std::map<std::string, std::string> kValueOption = {
    {"zantho", "--nls"},         {"zantho-hcbasm", "--nls"}, {"zantho-hcbdis", "-o"},
    {"zantho-pack", "--thumb"},  {"zantho-picture", "--type"}, {"zantho-launcher", "--frames"},
};

class ToolOptions : public ::testing::TestWithParam<std::string> {};

TEST_P(ToolOptions, HelpAndVersionGoToStandardOutput) {
  const std::string& tool = GetParam();
  const Outcome help = run(tool, "--help"), h = run(tool, "-h");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage"), std::string::npos) << help.out;
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(h.status, 0);
  EXPECT_EQ(h.out, help.out);
  // Help wins wherever it stands, even after words the tool could not use.
  EXPECT_EQ(run(tool, "no-such-command --help").out, help.out);

  const Outcome version = run(tool, "--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, tool + " " + ZANTHO_PROJECT_VERSION + "\n");
  EXPECT_EQ(version.err, "");
}

TEST_P(ToolOptions, UnknownOptionIsNamedWithAHint) {
  const std::string& tool = GetParam();
  for (const std::string option : {"--foo", "-x", "--help-me"}) {
    const Outcome r = run(tool, option);
    EXPECT_EQ(r.status, 2) << option;
    EXPECT_EQ(r.out, "") << option;
    EXPECT_NE(r.err.find(tool + ": unknown option '" + option + "'"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("try '" + tool + " --help'"), std::string::npos) << r.err;
  }
}

class ToolValueOptions : public ::testing::TestWithParam<std::string> {};

TEST_P(ToolValueOptions, MissingValueIsNamed) {
  const std::string& tool = GetParam();
  const std::string& option = kValueOption.at(tool);
  // At the end of the line, and followed by another option instead of a value.
  for (const std::string& args : {option, option + " --help"}) {
    const Outcome r = run(tool, "x " + args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.err.find("option '" + option + "' needs a value"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
  }
}

// The tools built with this test; with `with_value_option`, only those that have one.
std::vector<std::string> tool_names(bool with_value_option) {
  std::vector<std::string> names;
  for (const auto& [name, path] : tools())
    if (!with_value_option || kValueOption.count(name)) names.push_back(name);
  return names;
}

std::string test_name(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& c : name)
    if (c == '-') c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(AllTools, ToolOptions, ::testing::ValuesIn(tool_names(false)), test_name);
INSTANTIATE_TEST_SUITE_P(AllTools, ToolValueOptions, ::testing::ValuesIn(tool_names(true)), test_name);

TEST(ToolOptions, EveryToolIsBuiltForThisTest) {
  // The table above covers the tools of tools/ and the launcher; one missing here
  // means its target was renamed or dropped.
  const auto built = tools();
  for (const char* tool : {"zantho", "zantho-hcbasm", "zantho-hcbdis", "zantho-media", "zantho-pack", "zantho-picture"})
    EXPECT_TRUE(built.count(tool)) << tool;
}

TEST(PlayerHelp, SaysWhereSavesLiveAndTheInputFormat) {
  const Outcome help = run("zantho", "--help");
  for (const char* text : {"Saves: GAME_DIR/save/", "slot files zantho_s000.bin to zantho_s999.bin", "zantho_global.bin",
                           "zantho_global.bin.bad", "cannot be loaded is kept aside as FILE.bad", "(zantho_s000.bin.bad,",
                           "Input script (--input FILE)", "FRAME touch began|moved|ended|cancelled X Y",
                           "FRAME click X Y", "FRAME wheel DELTA X Y"})
    EXPECT_NE(help.out.find(text), std::string::npos) << text << "\n" << help.out;
}

TEST(PlayerOptions, ValuesThatDoNotParseAreUsageErrors) {
  for (const std::string args : {"--frames ten game", "--size 640 game", "game other", ""}) {
    const Outcome r = run("zantho", args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.err.find("zantho: "), std::string::npos) << r.err;
  }
}

TEST(LauncherOptions, FrameCountsAreReadAsEveryToolReadsNumbers) {
  if (!tools().count("zantho-launcher")) GTEST_SKIP() << "no launcher in this build";
  for (const std::string value : {"0", "ten", "-3", "+5", "0x10", "18446744073709551616", "''"}) {
    const Outcome r = run("zantho-launcher", "--frames " + value);
    const std::string shown = value == "''" ? "" : value;
    EXPECT_EQ(r.status, 2) << value;
    EXPECT_EQ(r.err, "zantho-launcher: option '--frames' needs a number from 1 to 18446744073709551615, not '" +
                         shown + "'\ntry 'zantho-launcher --help' for usage\n");
  }
}

}  // namespace
