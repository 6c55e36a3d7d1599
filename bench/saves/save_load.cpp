// Saving and loading a busy scene (200 primitives, 32 text slots, 16 pictures):
// the save's capture, encoding and durable slot-file write, and the VM tick's
// read, decode and apply, each against a plain write or read of the same
// number of bytes to a file in the same run (both writes reach the disk with
// fsync, as a save must survive a crash). Prints ms for both sides and the
// ratios (ours / plain), the load's last; beside the save's ratio, the frame's
// own time (capture, encoding, queueing the file for the writer thread).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "picture_encoder.hpp"
#include "storage/std_storage.hpp"
#include "syscalls/syscall_table.hpp"
#include "vm/global.hpp"
#include "world/game_data.hpp"
#include "world/save_state_record.hpp"

namespace {

using namespace zantho;
using Clock = std::chrono::steady_clock;
constexpr int kRounds = 15;
constexpr uint32_t kSlot = 3;

class Pictures final : public GameFileReader {
 public:
  Pictures() {
    for (int i = 0; i < 16; ++i) {
      std::vector<uint8_t> rgba(256 * 256 * 4);
      for (size_t p = 0; p < rgba.size(); p += 4)
        rgba[p] = uint8_t(p * 7 + i), rgba[p + 1] = uint8_t(p >> 9), rgba[p + 2] = uint8_t(i * 16), rgba[p + 3] = 255;
      picture::EncodeOptions o;
      o.texture_type = 1;
      o.width = 256;
      o.height = 256;
      files_["pic/" + std::to_string(i)] = picture::encode(o, picture::stored_from_rgba(1, rgba));
    }
  }
  Result<std::vector<uint8_t>> read_file(std::string_view path) const override {
    auto it = files_.find(path);
    if (it == files_.end()) return Error(ZanthoError::NotFound, std::string(path));
    return it->second;
  }

 private:
  std::map<std::string, std::vector<uint8_t>, std::less<>> files_;
};

Variant I(int32_t v) { return Variant::integer(v); }

void build_scene(GameData& world) {
  auto call = [&](std::string_view name, std::vector<Variant> args) {
    if (auto r = world.do_syscall(name, std::move(args)); !r)
      std::fprintf(stderr, "%.*s: %s\n", int(name.size()), name.data(), r.error().to_string().c_str());
  };
  for (int i = 0; i < 16; ++i) call("GraphLoad", {I(i + 1), Variant::string("pic/" + std::to_string(i))});
  for (int p = 1; p <= 200; ++p) {
    if (p % 4 == 0) {
      call("PrimSetTile", {I(p), I(3), I(p), I(p), I(40), I(30)});
    } else {
      call("PrimSetSprt", {I(p), I(1 + p % 16), I(p * 3 % 600), I(p * 7 % 440)});
    }
    call("PrimGroupIn", {I(p), I(0)});
    call("PrimSetDraw", {I(p), I(1)});
  }
  for (int t = 0; t < 32; ++t) {
    call("TextBuff", {I(t), I(600), I(60)});
    call("TextPrint", {I(t), Variant::string("A line of saved text, slot " + std::to_string(t) + ".")});
  }
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main() {
  namespace fs = std::filesystem;
  std::string tmpl = (fs::temp_directory_path() / "zantho-bench-XXXXXX").string();
  const fs::path dir = ::mkdtemp(tmpl.data());

  GameData world;
  world.syscalls = &SYSCALL_TBL();
  world.window.width = 640;
  world.window.height = 480;
  world.window.scale_factor = 1.0;
  world.set_game_files(std::make_shared<Pictures>());
  world.save.set_storage(StdDir::create(dir.string()));
  lock_globals()->init(64, 64);
  for (uint16_t k = 0; k < 64; ++k) lock_globals()->set(k, Variant::integer(k));
  build_scene(world);
  ThreadManager threads;
  for (uint32_t t = 0; t < 8; ++t) threads.thread_start(t, 0x100 * (t + 1));
  const std::vector<uint8_t> thumbnail(96 * 72 * 4, 0x40);

  double save_ours = 1e30, save_plain = 1e30, load_ours = 1e30, load_plain = 1e30, capture_only = 1e30;
  double save_frame = 1e30;
  size_t file_size = 0;
  const fs::path plain = dir / "plain.bin";
  for (int round = 0; round < kRounds; ++round) {
    // The frame loop's share of a save: snapshot, encoding, the slot file.
    world.store_vm_snapshot(threads.capture_snapshot_v1());
    world.save.save_requested = true;
    world.save.current_slot = kSlot;
    auto t0 = Clock::now();
    auto state = capture_save_state_record(world);
    if (!state) return std::fprintf(stderr, "capture: %s\n", state.error().to_string().c_str()), 1;
    capture_only = std::min(capture_only, ms(Clock::now() - t0));
    if (auto st = world.save.finalize_save_write(Nls::UTF8, 96, 72, thumbnail, std::span<const uint8_t>(*state)); !st)
      return std::fprintf(stderr, "save: %s\n", st.error().to_string().c_str()), 1;
    save_frame = std::min(save_frame, ms(Clock::now() - t0));
    // The whole save, as the plain side: until the slot file is on the disk.
    if (auto st = world.save.finish_writes(); !st)
      return std::fprintf(stderr, "save: %s\n", st.error().to_string().c_str()), 1;
    save_ours = std::min(save_ours, ms(Clock::now() - t0));
    world.save.save_requested = false;
    world.save.save_done = false;

    auto bytes = world.save.read_slot_file(kSlot);
    if (!bytes) return 1;
    file_size = bytes->size();
    t0 = Clock::now();
    {
      int fd = ::open(plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0 || ::write(fd, bytes->data(), bytes->size()) != ssize_t(bytes->size())) return 1;
      // A slot file is written durably (a save must survive a crash): so is the plain one.
      ::fsync(fd);
      ::close(fd);
    }
    save_plain = std::min(save_plain, ms(Clock::now() - t0));

    // The VM tick's share of a load: the file, decoding, the all-or-nothing apply.
    t0 = Clock::now();
    load_slot_state(world, kSlot, threads, 0x10000);
    load_ours = std::min(load_ours, ms(Clock::now() - t0));
    t0 = Clock::now();
    {
      std::vector<uint8_t> back(file_size);
      int fd = ::open(plain.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || ::read(fd, back.data(), back.size()) != ssize_t(back.size())) return 1;
      ::close(fd);
    }
    load_plain = std::min(load_plain, ms(Clock::now() - t0));
  }
  if (world.motion.prim_manager.get_prim_immutable(5).texture_id == 0) {
    std::fprintf(stderr, "the scene did not come back\n");
    return 1;
  }
  fs::remove_all(dir);
  std::printf("save_load scene: 200 primitives, 32 text slots, 16 pictures; slot file %zu bytes\n", file_size);
  std::printf("save (capture, encode, write): zantho %.3f ms (capture and encode %.3f ms), plain write %.3f ms, "
              "ratio %.2f; the frame's own time %.3f ms\n",
              save_ours, capture_only, save_plain, save_ours / save_plain, save_frame);
  std::printf("load (read, decode, apply): zantho %.3f ms, plain read %.3f ms, ratio %.2f\n", load_ours, load_plain,
              load_ours / load_plain);
  std::printf("zantho/plain load ratio: %.2f\n", load_ours / load_plain);
  return 0;
}
