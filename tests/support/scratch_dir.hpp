// Scratch folders of a test case's own: ctest runs cases side by side (and other
// build trees may run the same cases at once), so no two cases share a file.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace zantho::test {

// "zantho-Suite.Case-PID": the running case and this process, in characters
// that are safe in a file name (parameterised cases carry '/').
inline std::string scratch_name() {
  std::string name = "zantho-";
  if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
    std::string test = info->test_suite_name();
    test.append(".").append(info->name());
    for (char& c : test)
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')) c = '_';
    name.append(test, 0, 120).append("-");
  }
  return name.append(std::to_string(::getpid()));
}

// A new folder under the system temp folder, named after the running case and
// the process with a random tail, removed with all it holds when this goes.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / (scratch_name() + "-XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp " + tmpl);
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

  void put(const std::string& rel, std::string_view bytes) const {
    auto p = path_ / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  void put(const std::string& rel, const std::vector<uint8_t>& bytes) const {
    put(rel, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  std::vector<uint8_t> get(const std::string& rel) const {
    std::ifstream in(path_ / rel, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path path_;
};

namespace detail {

// Holds the running case's folder and drops it when the case ends.
class CaseDir : public ::testing::EmptyTestEventListener {
 public:
  static CaseDir& instance() {
    // gtest's listener list takes ownership of what it is given.
    static CaseDir* const self = [] {
      auto* listener = new CaseDir;
      ::testing::UnitTest::GetInstance()->listeners().Append(listener);
      return listener;
    }();
    return *self;
  }
  const std::filesystem::path& path() {
    if (!dir_) dir_.emplace();
    return dir_->path();
  }
  void OnTestEnd(const ::testing::TestInfo&) override { dir_.reset(); }

 private:
  CaseDir() = default;
  std::optional<TempDir> dir_;
};

}  // namespace detail

// The running case's own folder, made on first use and removed when the case
// ends: for helpers that write files and are handed no folder.
inline const std::filesystem::path& case_dir() { return detail::CaseDir::instance().path(); }

}  // namespace zantho::test
