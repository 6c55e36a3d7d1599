/*
 * Builds the launcher's paths from the environment, which is read through an EnvLookup so tests
 * can supply their own values. Each XDG variable falls back to a folder under the home directory.
 */
#include "launcher_paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace zantho::launcher {

namespace {

std::filesystem::path home(const EnvLookup& env) {
  // An empty HOME is skipped just like an unset one; the password database is tried next, and the
  // root folder is the last resort.
  if (auto h = env("HOME"); h && !h->empty()) return *h;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::filesystem::path xdg(const EnvLookup& env, const char* name, const char* fallback_under_home) {
  // For example, XDG_DATA_HOME=data (relative) with HOME=/home/u gives /home/u/.local/share.
  if (auto v = env(name); v && !v->empty() && std::filesystem::path(*v).is_absolute()) return *v;
  return home(env) / fallback_under_home;
}

}  // namespace

std::optional<std::string> processEnv(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

LibraryPaths libraryPaths(const EnvLookup& env) {
  const std::filesystem::path base = xdg(env, "XDG_DATA_HOME", ".local/share") / "zantho-launcher";
  return LibraryPaths{base / "zantho", base / "library.json"};
}

std::filesystem::path settingsFile(const EnvLookup& env) {
  return xdg(env, "XDG_CONFIG_HOME", ".config") / "zantho-launcher" / "settings.json";
}

}  // namespace zantho::launcher
