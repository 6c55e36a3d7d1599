// A small game whose movie or music is a file of a few kilobytes that declares
// far more than it holds (tens of millions of samples, an edit list that
// repeats the index, dozens of tracks, a rate of a few hertz): the player,
// run headless as a child process, ends the movie or leaves the music silent
// with a warning naming the file, the game goes on, and its peak resident
// memory stays within 64 MB of the same game with a valid file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "support/audio_test_util.hpp"
#include "support/engine_fixture.hpp"
#include "support/mp4_boxes.hpp"

#if !defined(ZANTHO_MOVIE_FIXTURES) || !defined(ZANTHO_PLAYER)
#error "ZANTHO_MOVIE_FIXTURES and ZANTHO_PLAYER must be defined"
#endif

extern char** environ;

namespace zantho::test {
namespace {

using mp4::Bytes;
const std::filesystem::path kFixtures = ZANTHO_MOVIE_FIXTURES;
constexpr long kAllowedKb = 64 * 1024;

Bytes fixture(const char* name) {
  std::ifstream in(kFixtures / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct Hostile {
  const char* name;
  const char* base;  // a fixture, or "" for the tone
  std::function<void(Bytes&)> damage;
};

const Hostile kHostile[] = {
    {"fragmented, its first run claims 50331648 samples", "clip_h264_fragmented.mp4",
     [](Bytes& b) { mp4::put32(b, mp4::find(b, "traf/trun")->payload + 4, 50331648); }},
    {"constant sample size 1 for 50331648 samples", "clip_h264.mp4",
     [](Bytes& b) {
       const auto stsz = *mp4::find(b, "stbl/stsz");
       mp4::put32(b, stsz.payload + 4, 1);
       mp4::put32(b, stsz.payload + 8, 50331648);
     }},
    {"20000 one-byte samples shown by an edit list of 3000 entries", "clip_h264.mp4",
     [](Bytes& b) {
       const auto stsz = *mp4::find(b, "stbl/stsz");
       mp4::put32(b, stsz.payload + 4, 1);
       mp4::put32(b, stsz.payload + 8, 20000);
       mp4::set_payload(b, *mp4::find(b, "edts/elst"), mp4::edit_list(3000));
     }},
    {"120 copies of its video track", "clip_h264.mp4",
     [](Bytes& b) { mp4::copy_first_track(b, 120); }},
};

struct PlayerRun {
  int status = -1;
  long peak_kb = 0;
  std::string output;
};

// The player on the game folder, headless for `frames` frames: its exit
// status, peak resident size and what it printed.
PlayerRun play(const std::filesystem::path& game, int frames) {
  const std::string log = (game / "player.log").string();
  const std::string dir = game.string(), count = std::to_string(frames);
  std::vector<std::string> args = {ZANTHO_PLAYER, dir, "--headless", "--frames", count, "--ms", "16"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  pid_t pid = 0;
  PlayerRun run;
  const int spawned = posix_spawn(&pid, ZANTHO_PLAYER, &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) return run;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.peak_kb = usage.ru_maxrss;
  std::ifstream in(log);
  run.output.assign(std::istreambuf_iterator<char>(in), {});
  return run;
}

// A game that plays `file` as its movie (with sound) or as looping music, then
// says it goes on.
std::string script(bool movie) {
  const std::string start = movie ? "  push_string \"movie.mp4\"\n  push_i8 1\n  syscall Movie\n"
                                  : "  push_i8 0\n  push_string \"music.snd\"\n  syscall AudioLoad\n"
                                    "  push_i8 0\n  push_true\n  syscall AudioPlay\n";
  return ".syscall Movie 2\n.syscall AudioLoad 2\n.syscall AudioPlay 2\n.syscall ThreadWait 1\n"
         ".syscall ThreadNext 0\n.syscall Debmess 2\n.func main 0 0\n" +
         start +
         "  push_i16 1000\n  syscall ThreadWait\n  push_string \"game\"\n  push_string \"goes on\"\n"
         "  syscall Debmess\nidle:\n  syscall ThreadNext\n  jmp idle\n";
}

PlayerRun play_with(bool movie, const Bytes& file) {
  TempGame game;
  game.write_script(script(movie));
  game.write(movie ? "movie.mp4" : "music.snd", file);
  return play(game.dir(), 120);
}

class HostileMedia : public ::testing::TestWithParam<bool> {};

TEST_P(HostileMedia, PeakMemoryStaysNearAValidFilesAndTheGameGoesOn) {
  const bool movie = GetParam();
  // The warning that names the file and why.
  const char* warned = movie ? "Movie movie.mp4 not played: " : "decode audio from vfs stream: music.snd: ";
  const PlayerRun valid = play_with(movie, fixture("clip_h264.mp4"));
  ASSERT_EQ(valid.status, 0) << valid.output;
  ASSERT_NE(valid.output.find("goes on"), std::string::npos) << valid.output;
  std::vector<std::pair<std::string, Bytes>> files;
  for (const Hostile& h : kHostile) {
    Bytes b = fixture(h.base);
    h.damage(b);
    files.emplace_back(h.name, std::move(b));
  }
  if (!movie) files.emplace_back("a WAV whose header says 5 Hz", audio_test::tone_wav(44100, 5, 1.0));
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    const PlayerRun run = play_with(movie, bytes);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("goes on"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(warned), std::string::npos) << "no warning names the file:\n" << run.output;
    EXPECT_LE(run.peak_kb, valid.peak_kb + kAllowedKb)
        << "peak " << run.peak_kb / 1024 << " MB, with a valid file " << valid.peak_kb / 1024 << " MB";
    std::printf("[ peak     ] %s %s: %ld MB (valid file: %ld MB)\n", movie ? "movie" : "music", name.c_str(),
                run.peak_kb / 1024, valid.peak_kb / 1024);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostileMedia, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "Movie" : "Music"); });

}  // namespace
}  // namespace zantho::test
