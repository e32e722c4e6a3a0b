// The desktop session's rules that need no display: which launch argument reaches the page,
// which language the shell's own texts take, the instance lock, whether the machine has a
// graphics processor, and the window placement read back from its file.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "desktop_session.h"
#include "linux_session.h"
#include "window_placement.h"

namespace {

namespace fs = std::filesystem;
using namespace vorn::shell;

// --- launch arguments ------------------------------------------------------------------------

TEST(DeepLinkArgs, OnlyVornAddressesOfSaneTextPass) {
  struct Case {
    std::string text;
    bool passes;
  };
  const std::vector<Case> cases = {
      {"vorn://group/AB12cd34", true},
      {"VORN://group/AB12cd34", true},  // schemes are case-insensitive; the page decides
      {"vorn://group/bad", true},       // still the page's to reject
      {"vorn:", true},
      {"vorn://group/群组", true},
      {"https://example.com/g/AB12cd34", false},
      {"vornx://group/AB12cd34", false},
      {" vorn://group/AB12cd34", false},
      {"--gapplication-service", false},
      {"", false},
      {"vorn://group/AB12\ncd34", false},
      {std::string("vorn://group/AB\0cd", 17), false},
      {"vorn://group/\x7f", false},
      {"vorn://group/\xc3", false},          // cut UTF-8
      {"vorn://group/\xc0\xaf", false},      // overlong
      {"vorn://group/\xed\xa0\x80", false},  // surrogate
      {"vorn://" + std::string(2041, 'a'), true},
      {"vorn://" + std::string(2042, 'a'), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_deep_link_text(c.text), c.passes) << c.text;
}

TEST(DeepLinkArgs, TheFirstAddressIsTakenAndEverythingElseIgnored) {
  const std::vector<std::string> none = {"--help", "-v", "/tmp/file", "https://x/"};
  EXPECT_EQ(deep_link_from_args(none), std::nullopt);
  EXPECT_EQ(deep_link_from_args({}), std::nullopt);
  const std::vector<std::string> two = {"--new-window", "vorn://group/AAAA1111", "x",
                                        "vorn://group/BBBB2222"};
  EXPECT_EQ(deep_link_from_args(two), "vorn://group/AAAA1111");
}

// --- language of the shell's own texts ---------------------------------------------------------

TEST(DesktopLanguage, FollowsTheMessagesLocaleLikeGettext) {
  using L = DesktopLanguage;
  using O = std::optional<std::string>;
  struct Case {
    O lc_all, lc_messages, lang, language;
    L expected;
  };
  const std::vector<Case> cases = {
      {{}, {}, {}, {}, L::English},
      {{}, {}, "zh_CN.UTF-8", {}, L::Chinese},
      {{}, {}, "zh_TW.UTF-8", {}, L::Chinese},
      {{}, {}, "zh", {}, L::Chinese},
      {{}, {}, "en_US.UTF-8", {}, L::English},
      {{}, {}, "de_DE.UTF-8", {}, L::English},
      {{}, {}, "zu_ZA.UTF-8", {}, L::English},
      {{}, "zh_CN.UTF-8", "en_US.UTF-8", {}, L::Chinese},
      {"en_US.UTF-8", "zh_CN.UTF-8", "zh_CN.UTF-8", {}, L::English},
      {"", "", "zh_CN.UTF-8", {}, L::Chinese},  // empty variables count as unset
      {{}, {}, "en_US.UTF-8", "zh_CN:en", L::Chinese},
      {{}, {}, "zh_CN.UTF-8", "en_GB:zh", L::English},
      {{}, {}, "C.UTF-8", "zh_CN", L::English},  // gettext ignores LANGUAGE under C
      {"C", {}, "zh_CN.UTF-8", {}, L::English},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(desktop_language(c.lc_all, c.lc_messages, c.lang, c.language), c.expected)
        << c.lc_all.value_or("-") << " " << c.lc_messages.value_or("-") << " "
        << c.lang.value_or("-") << " " << c.language.value_or("-");
  }
}

// Every native text exists in both languages, and the English ones hold no Chinese: a native
// box speaks the desktop's language only.
TEST(DesktopLanguage, EachLanguageHasEveryTextAndEnglishNoChinese) {
  const auto texts_of = [](DesktopLanguage l) {
    const ShellTexts& t = shell_texts(l);
    return std::vector<std::string>{t.tray_show,      t.tray_quit,         t.ok,
                                    t.cancel,         t.running_elsewhere, t.needs_webview_runtime,
                                    t.loader_missing, t.web_view_failed};
  };
  // Chinese characters are three bytes in UTF-8, led by 0xE3 to 0xE9; Latin text has none.
  const auto has_chinese = [](const std::string& s) {
    return std::any_of(s.begin(), s.end(), [](char c) {
      const auto b = static_cast<unsigned char>(c);
      return b >= 0xE3 && b <= 0xE9;
    });
  };
  const auto english = texts_of(DesktopLanguage::English);
  const auto chinese = texts_of(DesktopLanguage::Chinese);
  for (size_t i = 0; i < english.size(); ++i) {
    EXPECT_FALSE(english[i].empty()) << i;
    EXPECT_FALSE(has_chinese(english[i])) << english[i];
    EXPECT_TRUE(has_chinese(chinese[i])) << chinese[i];
  }
}

// --- the instance lock -------------------------------------------------------------------------

TEST(InstanceLock, OneHolderAtATimeAndFreedWithTheHolder) {
  const fs::path dir = fs::temp_directory_path() / ("vorn-lock-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / kInstanceLockName;
  {
    auto first = FileLock::try_acquire(file);
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->has_value());
    auto second = FileLock::try_acquire(file);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->has_value()) << "a second holder got the lock";
    // Moving the lock keeps it held.
    FileLock moved = std::move(**first);
    auto third = FileLock::try_acquire(file);
    ASSERT_TRUE(third);
    EXPECT_FALSE(third->has_value());
  }
  auto again = FileLock::try_acquire(file);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->has_value()) << "the lock was not freed with its holder";
  EXPECT_FALSE(FileLock::try_acquire(dir / "missing" / "x.lock"))
      << "an unopenable file is an error";
  fs::remove_all(dir);
}

// --- graphics --------------------------------------------------------------------------------

TEST(RenderNode, OnlyADrmRenderNodeCountsAsAGraphicsProcessor) {
  const fs::path dir = fs::temp_directory_path() / ("vorn-dri-" + std::to_string(getpid()));
  struct Case {
    std::vector<std::string> entries;
    bool gpu;
  };
  // A card node alone is a display device (a virtual one has no 3D engine); only a render node
  // is what GL draws through.
  const std::vector<Case> cases = {
      {{}, false},
      {{"card0", "by-path"}, false},
      {{"card0", "renderD128"}, true},
      {{"renderD129"}, true},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& name : c.entries) std::ofstream(dir / name).put('x');
    EXPECT_EQ(has_render_node(dir), c.gpu) << testing::PrintToString(c.entries);
  }
  fs::remove_all(dir);
  EXPECT_FALSE(has_render_node(dir)) << "a machine without the folder has no graphics processor";
}

// --- window placement --------------------------------------------------------------------------

TEST(WindowPlacement, SavedPlacementComesBackWhenItFitsTheScreens) {
  const std::vector<Rect> one = {{0, 0, 1280, 1024}};
  WindowPlacement saved{1000, 700, std::pair{100, 50}, true};
  const auto back = placement_from_saved(saved_placement_text(saved), one);
  EXPECT_EQ(back.width, 1000);
  EXPECT_EQ(back.height, 700);
  ASSERT_TRUE(back.position);
  EXPECT_EQ(*back.position, (std::pair{100, 50}));
  EXPECT_TRUE(back.maximized);
  // A window on the second of two monitors stays there.
  const std::vector<Rect> two = {{0, 0, 1280, 1024}, {1280, 0, 1920, 1080}};
  const auto right = placement_from_saved(R"({"width":900,"height":600,"x":2000,"y":100})", two);
  ASSERT_TRUE(right.position);
  EXPECT_EQ(right.position->first, 2000);
}

// The file goes through a temporary beside it, replacing what was there; a file too large to
// be a placement is not read at all.
TEST(WindowPlacement, TheFileIsReplacedWholeAndAnOversizedOneIsNotRead) {
  const fs::path dir = fs::temp_directory_path() / ("vorn-placement-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / kWindowPlacementFile;
  EXPECT_EQ(read_placement_file(file), "");
  write_placement_file(file, WindowPlacement{900, 650, std::pair{10, 20}, false});
  write_placement_file(file, WindowPlacement{1000, 700, std::nullopt, true});
  EXPECT_EQ(read_placement_file(file), saved_placement_text({1000, 700, std::nullopt, true}));
  EXPECT_FALSE(fs::exists(dir / (std::string(kWindowPlacementFile) + ".tmp")));
  std::ofstream(file, std::ios::trunc) << std::string(5000, ' ');
  EXPECT_EQ(read_placement_file(file), "");
  fs::remove_all(dir);
}

TEST(WindowPlacement, DamagedOrUnusableValuesGiveAUsableWindow) {
  const std::vector<Rect> screen = {{0, 0, 1280, 1024}};
  struct Case {
    const char* saved;
    int width, height;
    bool positioned;
    bool maximized;
  };
  const std::vector<Case> cases = {
      {"", 800, 600, false, false},
      {"not json", 800, 600, false, false},
      {R"({"width":900)", 800, 600, false, false},
      {"[1,2]", 800, 600, false, false},
      {R"({"width":"900","height":600})", 800, 600, false, false},
      {R"({"width":900.5,"height":600})", 800, 600, false, false},
      {R"({"width":0,"height":600})", 800, 600, false, false},
      {R"({"width":-5,"height":600})", 800, 600, false, false},
      {R"({"width":99999999999,"height":600})", 800, 600, false, false},
      {R"({"width":10,"height":10})", kMinWindowWidth, kMinWindowHeight, false, false},
      {R"({"width":5000,"height":4000})", 1280, 1024, false, false},
      // off screen in every direction, or only a sliver of the title bar showing
      {R"({"width":900,"height":600,"x":5000,"y":100})", 900, 600, false, false},
      {R"({"width":900,"height":600,"x":-3000,"y":100})", 900, 600, false, false},
      {R"({"width":900,"height":600,"x":100,"y":-400})", 900, 600, false, false},
      {R"({"width":900,"height":600,"x":1270,"y":100})", 900, 600, false, false},
      {R"({"width":900,"height":600,"x":100,"y":1010})", 900, 600, false, false},
      // partly off screen but its top edge can still be grabbed
      {R"({"width":900,"height":600,"x":-700,"y":500})", 900, 600, true, false},
      {R"({"width":900,"height":600,"x":"1","y":2})", 900, 600, false, false},
      {R"({"width":900,"height":600,"maximized":"yes"})", 900, 600, false, false},
  };
  for (const auto& c : cases) {
    const auto p = placement_from_saved(c.saved, screen);
    EXPECT_EQ(p.width, c.width) << c.saved;
    EXPECT_EQ(p.height, c.height) << c.saved;
    EXPECT_EQ(p.position.has_value(), c.positioned) << c.saved;
    EXPECT_EQ(p.maximized, c.maximized) << c.saved;
  }
  // A screen smaller than the minimum: the window fits the screen.
  const auto small = placement_from_saved(R"({"width":900,"height":700})", {{0, 0, 400, 300}});
  EXPECT_EQ(small.width, 400);
  EXPECT_EQ(small.height, 300);
}

}  // namespace
