/*
 * Loads and stores the launcher's single setting. The constructor accepts the file only when it is
 * a JSON object in which the key, if present, holds a boolean. Otherwise it records the reason in
 * problem_ and keeps the file aside, or blocks all saving when keeping it aside fails.
 * setTextHidpiEnabled calls save only when the value changes.
 */
#include "launcher_settings.hpp"

#include <nlohmann/json.hpp>

#include <system_error>

#include "launcher_files.hpp"

namespace zantho::launcher {

namespace {
constexpr const char* kTextHidpiKey = "zantho.textHidpiEnabled";
}

LauncherSettings::LauncherSettings(std::filesystem::path file) : file_(std::move(file)) {
  std::error_code ec;
  // A missing file is not a problem: the defaults stand, and nothing is written until a value
  // changes.
  if (!std::filesystem::exists(std::filesystem::symlink_status(file_, ec))) return;
  auto bytes = readWholeFile(file_);
  std::string why;
  if (bytes) {
    // Without exceptions, bad JSON parses to a discarded value, which is not an object and so
    // takes the else branch.
    nlohmann::json parsed = nlohmann::json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_object()) {
      auto it = parsed.find(kTextHidpiKey);
      // An object without the key is accepted as it is and keeps the default.
      if (it == parsed.end()) return;
      if (it->is_boolean()) {
        textHidpiEnabled_ = it->get<bool>();
        return;
      }
      why = std::string("\"") + kTextHidpiKey + "\" is not true or false";
    } else {
      why = "not a json object";
    }
  } else {
    why = bytes.error().to_string();
  }
  if (auto aside = keepAside(file_)) {
    problem_ = "The settings file " + file_.string() + " could not be read (" + why + "); it was kept as " +
               aside->string() + ".";
  } else {
    // With no kept copy, any write would overwrite the only copy of the damaged file.
    saveBlocked_ = true;
    problem_ = "The settings file " + file_.string() + " could not be read (" + why + ").";
  }
}

void LauncherSettings::setTextHidpiEnabled(bool enabled) {
  if (enabled == textHidpiEnabled_) return;
  textHidpiEnabled_ = enabled;
  save();
}

void LauncherSettings::save() {
  if (saveBlocked_) return;
  ensureFolder(file_.parent_path());
  // The whole file is rewritten with just this key, and write failures are ignored.
  nlohmann::json o = {{kTextHidpiKey, textHidpiEnabled_}};
  (void)writeFileAtomically(file_, o.dump());
}

}  // namespace zantho::launcher
