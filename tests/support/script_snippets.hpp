// Assembly runs the test games share: a syscall with its integer arguments, the usual
// text slot, primitives shown or hidden, and the loop a script idles in.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace zantho::test {

// The shortest push of an integer, as a hand-written script would have it.
inline std::string push_int(int32_t v) {
  const char* op = v >= INT8_MIN && v <= INT8_MAX ? "push_i8" : v >= INT16_MIN && v <= INT16_MAX ? "push_i16" : "push_i32";
  return "  " + std::string(op) + " " + std::to_string(v) + "\n";
}

// Pushes the arguments in order and calls the syscall.
inline std::string call(std::string_view name, std::initializer_list<int32_t> args) {
  std::string out;
  for (int32_t a : args) out += push_int(a);
  return out + "  syscall " + std::string(name) + "\n";
}

// Text slot `slot` of w x h in colours 2 (text), 1 (outline) and 1 (shadow).
inline std::string text_slot(int32_t slot, int32_t w, int32_t h) {
  return call("TextBuff", {slot, w, h}) + call("TextColor", {slot, 2, 1, 1});
}

// Shows (on = 1) or hides (on = 0) each primitive in turn.
inline std::string set_draw(std::initializer_list<int32_t> prims, int32_t on = 1) {
  std::string out;
  for (int32_t p : prims) out += call("PrimSetDraw", {p, on});
  return out;
}

// The end of a script that leaves the game running.
inline constexpr std::string_view kIdleLoop = "loop:\n  syscall ThreadNext\n  jmp loop\n";

}  // namespace zantho::test
