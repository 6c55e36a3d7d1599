#include <gtest/gtest.h>
#include <algorithm>

#include "host/ios_host.hpp"
#include "platform/egl/headless_surface.hpp"
#include "platform/host.hpp"
#include "support/render_game.hpp"
#include "render/frame_dump.hpp"
#include "render/thumbnail.hpp"

namespace zantho::test {
namespace {

const std::filesystem::path kReferenceDir = std::filesystem::path(ZANTHO_SOURCE_DIR) / "tests/host/reference";

// Skips the test, with the reason, when the engine could not be made because
// there is no headless GL here.
#define REQUIRE_ENGINE(engine)                                                                   \
  do {                                                                                           \
    if (!(engine).ok()) GTEST_SKIP() << "no engine (is EGL surfaceless available?); see stderr"; \
  } while (0)

class FrameDumps : public ::testing::Test {
 protected:
  TempGame game;
  TempGame dumps;  // only its folder is used
};

TEST_F(FrameDumps, SceneFromAPackMatchesTheReviewedReference) {
  write_scene_game(game);
  ScopedEnv frames("ZANTHO_DUMP_FRAMES", " 2,x, +4");
  ScopedEnv dir("ZANTHO_DUMP_DIR", dumps.dir().string());
  Engine engine(game, 640, 480);
  REQUIRE_ENGINE(engine);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(engine.step(), 0u);

  // Frame numbers count from 1: exactly the listed frames were dumped.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dumps.dir())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"frame_00002.png", "frame_00004.png"}));

  auto frame = read_png(dumps.dir() / "frame_00002.png");
  ASSERT_TRUE(frame);
  ASSERT_EQ(frame->width, 640u);
  ASSERT_EQ(frame->height, 480u);
  // Pixels known without the reference; the top row comes first in the file.
  EXPECT_EQ(frame->at(0, 0), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(frame->at(320, 440), (Rgba{40, 60, 30, 255}));
  EXPECT_EQ(frame->at(110, 90), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(frame->at(150, 90), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(frame->at(110, 130), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(frame->at(150, 130), (Rgba{255, 255, 255, 255}));
  const Rgba glass = frame->at(316, 216);
  EXPECT_GT(glass.r, 100);
  EXPECT_LT(glass.r, 255);
  EXPECT_EQ(glass.r, glass.g);
  EXPECT_EQ(glass.b, 0);

  // ZANTHO_UPDATE_REFERENCES=1 writes a new reference; review it by eye before committing.
  if (std::getenv("ZANTHO_UPDATE_REFERENCES")) {
    std::filesystem::copy_file(dumps.dir() / "frame_00002.png", kReferenceDir / "scene_640x480.png",
                               std::filesystem::copy_options::overwrite_existing);
  }
  auto reference = read_png(kReferenceDir / "scene_640x480.png");
  ASSERT_TRUE(reference) << "missing reference picture";
  EXPECT_LE(max_difference(*frame, *reference), 2);
}

TEST(FrameDumpList, NamesTheFramesToDump) {
  struct Case {
    std::optional<std::string_view> list;
    uint64_t frame;
    bool dumped;
  };
  const Case cases[] = {
      {" 3, x, +5", 3, true},
      {" 3, x, +5", 5, true},
      {" 3, x, +5", 4, false},
      {"", 0, false},
      {"+,-,,", 0, false},
      {"7 ,\t8", 8, true},
      {"-3", 3, false},
      {"18446744073709551615", 18446744073709551615ull, true},
      {"18446744073709551616", 0, false},
      {"1 2", 12, false},
      {std::nullopt, 1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(frame_dump::list_has(c.list, c.frame), c.dumped)
        << (c.list ? std::string(*c.list) : "(unset)") << " frame " << c.frame;
  }
}

TEST(FrameDumpList, FileNamesArePaddedToFiveDigits) {
  ScopedEnv dir("ZANTHO_DUMP_DIR", "/tmp/out");
  EXPECT_EQ(frame_dump::path_for(3), std::filesystem::path("/tmp/out/frame_00003.png"));
  EXPECT_EQ(frame_dump::path_for(123456), std::filesystem::path("/tmp/out/frame_123456.png"));
  unsetenv("ZANTHO_DUMP_DIR");
  EXPECT_EQ(frame_dump::path_for(1), std::filesystem::path("./frame_00001.png"));
}

TEST(FrameDumpList, AnUnwritableFolderOnlyWarns) {
  TempGame game;
  write_scene_game(game);
  ScopedEnv frames("ZANTHO_DUMP_FRAMES", "1");
  ScopedEnv dir("ZANTHO_DUMP_DIR", (game.dir() / "no" / "such" / "folder").string());
  LogCapture logs;
  Engine engine(game, 320, 240);
  REQUIRE_ENGINE(engine);
  EXPECT_EQ(engine.step(), 0u);
  EXPECT_EQ(engine.step(), 0u);
  const auto warned = logs.messages("frame dump failed: ");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_NE(warned[0].find("cannot create " + (game.dir() / "no/such/folder/frame_00001.png").string() +
                           ": no such file or directory"),
            std::string::npos)
      << warned[0];
}

// A picture written where a folder stands: the file and the reason are named.
TEST(FrameDumpList, APictureOverAFolderNamesTheFile) {
  TempGame game;
  const std::vector<uint8_t> pixel(4, 255);
  auto written = frame_dump::write_png_rgba8(game.dir(), 1, 1, pixel);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().to_string(), "cannot create " + game.dir().string() + ": is a directory");
}

// The engine through the C entry points, drawn onto a surface other than the
// virtual size: black bands, the picture's bytes unchanged.
TEST(Letterbox, ResizeDrawsTheVirtualPictureCentredWithBands) {
  TempGame game;
  write_scene_game(game);
  Engine engine(game, 640, 480);
  REQUIRE_ENGINE(engine);
  ASSERT_EQ(engine.step(), 0u);
  zantho_ios_resize(engine.handle(), 1024, 1024);
  ASSERT_EQ(engine.step(), 0u);

  App* app = engine_app(engine.handle());
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->virtual_width(), 640u);
  EXPECT_EQ(app->virtual_height(), 480u);
  auto shown = app->read_surface();
  ASSERT_TRUE(shown.ok()) << shown.error().to_string();
  Picture surface{1024, 1024, std::move(*shown)};
  ASSERT_EQ(surface.rgba.size(), 1024u * 1024u * 4u);
  // k = 1.6: the picture spans y 128..896 and the whole width.
  for (uint32_t x : {0u, 511u, 1023u}) {
    EXPECT_EQ(surface.at(x, 0), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(surface.at(x, 127), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(surface.at(x, 896), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(surface.at(x, 1023), (Rgba{0, 0, 0, 255}));
    // The tile's bottom rows (virtual y 479) end just above the lower band;
    // the present pass keeps the bytes (no second sRGB conversion).
    EXPECT_EQ(surface.at(x, 895), (Rgba{40, 60, 30, 255}));
  }
  // Virtual (110, 90), the red quadrant, lands at (176, 128 + 144).
  EXPECT_EQ(surface.at(176, 272), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(surface.at(0, 128), (Rgba{0, 0, 0, 255}));

  // A zero width is stored as 1 and the next frame still draws.
  zantho_ios_resize(engine.handle(), 0, 5);
  EXPECT_EQ(app->surface_width(), 1u);
  EXPECT_EQ(app->surface_height(), 5u);
  EXPECT_EQ(engine.step(), 0u);
  EXPECT_EQ(app->virtual_width(), 640u);
}

TEST(Letterbox, HidpiScaleEnlargesTheRenderTarget) {
  TempGame game;
  write_scene_game(game);
  TempGame dumps;
  ScopedEnv frames("ZANTHO_DUMP_FRAMES", "1");
  ScopedEnv dir("ZANTHO_DUMP_DIR", dumps.dir().string());
  // A 2x surface with native scale 2: the target is drawn at 1280 x 960.
  Engine engine(game, 1280, 960, "utf8", 2.0);
  REQUIRE_ENGINE(engine);
  ASSERT_EQ(engine.step(), 0u);
  auto frame = read_png(dumps.dir() / "frame_00001.png");
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width, 1280u);
  EXPECT_EQ(frame->height, 960u);
  EXPECT_EQ(frame->at(640, 880), (Rgba{40, 60, 30, 255}));
}

// Pictures wider or taller than the render device's texture limit could never
// be drawn: the script's picture and mask loads refuse them with an error
// naming the file, before unpacking them. A picture at the limit loads and draws.
TEST(GpuSetUp, PicturesBeyondTheDeviceLimitAreRefusedByName) {
  uint32_t limit = 0;
  {
    auto probe = platform::create_headless_surface(16, 16);
    if (!probe.ok()) GTEST_SKIP() << "no headless GL: " << probe.error().to_string();
    limit = (*probe)->device().max_texture_size();
  }
  ASSERT_GE(limit, 64u);
  ASSERT_LT(limit, 65535u);
  auto picture = [](uint16_t type, uint32_t w, uint32_t h) {
    picture::EncodeOptions o;
    o.texture_type = type;
    o.width = uint16_t(w);
    o.height = uint16_t(h);
    return picture::encode(o, std::vector<uint8_t>(size_t(w) * h * picture::bytes_per_pixel(type), 0xFF));
  };
  TempGame game;
  game.write("wide", picture(1, limit + 1, 1));
  game.write("tall", picture(0, 1, limit + 1));
  game.write("wide_mask", picture(3, limit + 1, 1));
  game.write("edge", picture(1, limit, 1));
  std::string body;
  for (auto [id, name] : {std::pair{1, "wide"}, {2, "tall"}, {3, "edge"}})
    body += "  push_i8 " + std::to_string(id) + "\n  push_string \"" + name + "\"\n  syscall GraphLoad\n";
  body += "  push_i16 500\n  push_string \"wide_mask\"\n  syscall Dissolve\n";
  for (int id : {1, 2, 3}) {
    body += "  push_i8 " + std::to_string(id) + "\n  push_i8 " + std::to_string(id) +
            "\n  push_i16 0\n  push_i16 " + std::to_string(id * 10) + "\n  syscall PrimSetSprt\n";
    body += "  push_i8 " + std::to_string(id) + "\n  push_i8 0\n  syscall PrimGroupIn\n";
  }
  body += set_draw({1, 2, 3}) + std::string(kIdleLoop);
  game.write_script(script(".syscall GraphLoad 2\n.syscall Dissolve 2\n.syscall PrimSetSprt 4\n"
                           ".syscall PrimGroupIn 2\n.syscall PrimSetDraw 2\n.syscall ThreadNext 0\n",
                           body));
  LogCapture logs;
  {
    Engine engine(game);
    REQUIRE_ENGINE(engine);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(engine.step(), 0u);
  }
  const std::string limit_text = std::to_string(limit) + "x" + std::to_string(limit);
  std::vector<std::string> errors;
  for (const auto& l : logs.lines())
    if (l.level == logger::Level::Error) errors.push_back(l.message);
  EXPECT_EQ(errors, (std::vector<std::string>{
                        "syscall error: load picture wide: picture " + std::to_string(limit + 1) +
                            "x1 is larger than the renderer's limit of " + limit_text,
                        "syscall error: load picture tall: picture 1x" + std::to_string(limit + 1) +
                            " is larger than the renderer's limit of " + limit_text,
                        "syscall error: load picture wide_mask: picture " + std::to_string(limit + 1) +
                            "x1 is larger than the renderer's limit of " + limit_text,
                    }));
}

TEST(GpuSetUp, AWindowSurfaceWithoutAWindowFailsCreateWithoutExiting) {
  TempGame game;
  write_scene_game(game);
  HostSurface surface = platform::window_host(nullptr);
  testing::internal::CaptureStderr();
  void* handle = zantho_ios_create(&surface, 640, 480, game.dir().c_str(), "utf8", 1.0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(handle, nullptr);
  EXPECT_NE(err.find("[ZANTHO-IOS] zantho_ios_create: build failed: "), std::string::npos) << err;
  EXPECT_NE(err.find("no window"), std::string::npos) << err;
  zantho_ios_destroy(handle);
}

}  // namespace
}  // namespace zantho::test
