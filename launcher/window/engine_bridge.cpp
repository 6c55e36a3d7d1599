/*
 * Adapts the PlayerEngine interface to the engine's zantho_ios_* C entry points, with a host
 * surface made from the SDL window. create checks the game folder and its script before the engine
 * starts, and parses the script when the encoding name is known, so those failures come back as
 * messages. Every other method passes its handle and arguments straight through.
 */
#include "engine_bridge.hpp"

#include <filesystem>

#include "host/boot.hpp"
#include "host/ios_host.hpp"
#include "platform/host.hpp"
#include "text_codec/text_codec.hpp"
#include "vm/parser.hpp"

namespace zantho::launcher {

// The engine is given the address of surface_ in create, so the bridge has to outlive every handle
// it makes.
EngineBridge::EngineBridge(void* sdlWindow) : surface_(platform::window_host(sdlWindow)) {}

Result<void*> EngineBridge::create(uint32_t widthPx, uint32_t heightPx, const std::string& gameRoot,
                                   const std::string& nls, double nativeScale) {
  std::error_code ec;
  // With ec, a filesystem error does not throw, and an unreadable path counts as not a folder.
  if (!std::filesystem::is_directory(gameRoot, ec)) return Error("its folder " + gameRoot + " is not there");
  const auto script = boot::find_script_file(gameRoot);
  if (!script) return Error("there is no script (.hcb or .bch) in " + gameRoot);
  // The engine starts by reading the script whole; when that fails, its reason goes to the
  // alert rather than only to the terminal's log.
  if (auto encoding = nls_from_str(nls)) {
    // When nls names no known encoding, this parse is skipped and the engine gets the string
    // unchanged.
    if (auto parsed = Parser::new_from_file(script->string(), *encoding); !parsed)
      return Error("its script cannot be used: " + parsed.error().to_string());
  }
  // The handle is opaque here; the caller passes it back to each method below and ends it with
  // destroy.
  void* handle = zantho_ios_create(&surface_, widthPx, heightPx, gameRoot.c_str(), nls.c_str(), nativeScale);
  if (!handle) return Error("the engine could not start it; the log on the terminal says why");
  return handle;
}

void EngineBridge::destroy(void* handle) { zantho_ios_destroy(handle); }
uint32_t EngineBridge::step(void* handle, uint32_t ms) { return zantho_ios_step(handle, ms); }
void EngineBridge::resize(void* handle, uint32_t w, uint32_t h) { zantho_ios_resize(handle, w, h); }
void EngineBridge::setTextHidpi(void* handle, int32_t on) { zantho_ios_set_text_hidpi(handle, on); }
void EngineBridge::touch(void* handle, int32_t phase, double x, double y) { zantho_ios_touch(handle, phase, x, y); }
void EngineBridge::mouseButton(void* handle, int32_t button, int32_t phase, double x, double y) {
  zantho_ios_mouse_button(handle, button, phase, x, y);
}
void EngineBridge::mouseWheel(void* handle, int32_t delta, double x, double y) {
  zantho_ios_mouse_wheel(handle, delta, x, y);
}
void EngineBridge::key(void* handle, int32_t key) { zantho_ios_key(handle, key); }

}  // namespace zantho::launcher
