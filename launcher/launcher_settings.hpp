// The launcher's one stored setting, "zantho.textHidpiEnabled" (default on), in settings.json.
#pragma once

#include <filesystem>
#include <string>

namespace zantho::launcher {

class LauncherSettings {
 public:
  // Reads the file; a missing one gives the defaults. One that cannot be used is kept
  // aside (settings.json.bad, .bad.1, ...) so that the next write does not lose it, and the
  // defaults apply.
  explicit LauncherSettings(std::filesystem::path file);

  bool textHidpiEnabled() const { return textHidpiEnabled_; }
  // Stores the value and writes the file when it changed.
  void setTextHidpiEnabled(bool enabled);

  // Why the file could not be used; empty when it could.
  const std::string& problem() const { return problem_; }

 private:
  void save();

  std::filesystem::path file_;
  bool textHidpiEnabled_ = true;
  std::string problem_;
  bool saveBlocked_ = false;
};

}  // namespace zantho::launcher
