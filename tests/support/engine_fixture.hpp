// Builds a game folder from script assembly and runs it through the C entry points.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "host/app.hpp"
#include "host/ios_host.hpp"
#include "host/host_surface.hpp"
#include "platform/host.hpp"
#include "vm/asm/hcbasm.hpp"
#include "base/logger.hpp"
#include "support/scratch_dir.hpp"

namespace zantho::test {

class TempGame {
 public:
  const std::filesystem::path& dir() const { return dir_.path(); }

  void write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::filesystem::create_directories((dir() / name).parent_path());
    std::ofstream out(dir() / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  void write_script(const std::string& source, const std::string& name = "game.hcb") const {
    auto bytes = hcbasm::assemble(source, Nls::UTF8);
    ASSERT_TRUE(bytes.ok()) << bytes.error().to_string();
    write(name, *bytes);
  }

 private:
  TempDir dir_;
};

// Captures every log record while alive (thread-safe: the VM thread logs too).
class LogCapture {
 public:
  LogCapture()
      : capture_([this](logger::Level level, std::string_view target, std::string_view message) {
          std::lock_guard lock(mutex_);
          lines_.push_back({level, std::string(target), std::string(message)});
        }) {}
  struct Line {
    logger::Level level;
    std::string target;
    std::string message;
  };
  std::vector<Line> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Messages of records from the given target whose text begins with prefix.
  std::vector<std::string> messages(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const auto& l : lines())
      if (l.message.starts_with(prefix)) out.push_back(l.message);
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
  logger::ScopedCapture capture_;
};

class Engine {
 public:
  // With a window control, the engine plays as if in that window.
  Engine(const TempGame& game, uint32_t width = 640, uint32_t height = 480, const char* nls = "utf8",
         double scale = 1.0, std::shared_ptr<WindowControl> window = nullptr) {
    surface_.window = std::move(window);
    handle_ = zantho_ios_create(&surface_, width, height, game.dir().c_str(), nls, scale);
  }
  ~Engine() { zantho_ios_destroy(handle_); }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  void* handle() const { return handle_; }
  bool ok() const { return handle_ != nullptr; }
  uint32_t step(uint32_t ms = 16) { return zantho_ios_step(handle_, ms); }
  // Steps until the game ends or the frame limit; returns the frames stepped.
  int run(int max_frames, uint32_t ms = 16) {
    for (int i = 1; i <= max_frames; ++i)
      if (step(ms) == 1) return i;
    return max_frames;
  }

 private:
  HostSurface surface_ = platform::headless_host();
  void* handle_ = nullptr;
};

inline std::string script(std::string_view syscalls, std::string_view body, std::string_view header = "") {
  return ".title \"Test\"\n.screen_mode 0\n.globals 4 4\n" + std::string(header) + std::string(syscalls) +
         ".func main 0 0\n" + std::string(body);
}

}  // namespace zantho::test
