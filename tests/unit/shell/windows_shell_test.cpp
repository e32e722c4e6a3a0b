// The Windows shell's OS helpers that run without a web view: one copy per session and the
// hand-over of an address, the tray's text fields, the file windows the web view reads media
// from, the lock on the app data folder and the autostart entry.

#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

#include "app_instance.h"
#include "file_stream.h"
#include "test_support.h"
#include "tray.h"
#include "windows_session.h"

namespace vorn::shell {
namespace {

using Microsoft::WRL::ComPtr;
using testing::TempDir;

// A name no other test run or program uses, so two runs at once never meet.
std::wstring unique_name() {
  return L"vorn.test." + std::to_wstring(GetCurrentProcessId()) + L"." +
         std::to_wstring(GetTickCount64());
}

struct Received {
  int raised = 0;
  std::vector<std::string> links;
};

AppInstance::Hooks recording(Received& r) {
  return {[&r] { ++r.raised; }, [&r](const std::string& a) { r.links.push_back(a); }};
}

TEST(WindowsInstance, ALaterStartHandsItsAddressToTheFirstAndOnlyAVornAddress) {
  const std::wstring name = unique_name();
  Received first;
  AppInstance primary(name);
  auto role = primary.claim(recording(first));
  ASSERT_TRUE(role) << role.error();
  EXPECT_EQ(*role, AppInstance::Role::Primary);

  AppInstance later(name);
  Received unused;
  auto second = later.claim(recording(unused));
  ASSERT_TRUE(second) << second.error();
  ASSERT_EQ(*second, AppInstance::Role::Remote);

  ASSERT_TRUE(later.hand_over(std::string("vorn://chat/42"), std::chrono::seconds(5)));
  ASSERT_TRUE(later.hand_over(std::nullopt, std::chrono::seconds(5)));
  EXPECT_EQ(first.raised, 2);
  EXPECT_EQ(first.links, std::vector<std::string>{"vorn://chat/42"});

  // Any program of the session may send the window text; only ours, and only an address the
  // page accepts, gets through.
  HWND target = FindWindowExW(HWND_MESSAGE, nullptr, (name + L".instance").c_str(), nullptr);
  ASSERT_NE(target, nullptr);
  const auto send = [target](ULONG_PTR tag, const std::string& text) {
    COPYDATASTRUCT data{tag, static_cast<DWORD>(text.size()), const_cast<char*>(text.data())};
    SendMessageW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
  };
  send(0x564f524e, "file:///C:/Windows/System32/calc.exe");
  send(0x564f524e, "vorn://a\nb");
  send(0x1234, "vorn://other-program");
  EXPECT_EQ(first.links, std::vector<std::string>{"vorn://chat/42"});
  EXPECT_EQ(first.raised, 4);  // the two of ours without a usable address still raise
}

TEST(WindowsInstance, AHandOverWithoutARunningWindowGivesUpInTime) {
  const std::wstring name = unique_name();
  // The mutex alone, as a copy that is still starting holds it.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, (L"Local\\" + name).c_str());
  ASSERT_NE(mutex, nullptr);
  AppInstance later(name);
  Received unused;
  auto role = later.claim(recording(unused));
  ASSERT_TRUE(role);
  ASSERT_EQ(*role, AppInstance::Role::Remote);
  EXPECT_FALSE(later.hand_over(std::string("vorn://x"), std::chrono::milliseconds(300)));
  CloseHandle(mutex);
}

TEST(WindowsTray, FieldsAreCutWithoutSplittingACharacter) {
  const std::wstring pair = L"\U0001F600";  // two UTF-16 units
  struct Case {
    std::wstring text;
    size_t max;
    std::wstring want;
  } cases[] = {
      {L"short", 10, L"short"},
      {L"exactly10!", 10, L"exactly10!"},
      {L"eleven char", 10, L"eleven ch\u2026"},
      {L"12345678" + pair + L"xyz", 10, L"12345678\u2026"},  // the pair would be split at 9
      {L"1234567" + pair + L"xyz", 10, L"1234567" + pair + L"\u2026"},
      {L"abc", 0, L""},
  };
  for (const auto& c : cases) EXPECT_EQ(fit_field(c.text, c.max), c.want) << c.max;
}

std::string read_all(IStream* stream) {
  std::string out;
  char buffer[7];  // small, so reads cross the window's edge
  ULONG got = 0;
  while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got > 0) out.append(buffer, got);
  return out;
}

TEST(WindowsMediaStream, AWindowOfAFileReadsOnlyItsBytesFromWhereverItIsSought) {
  TempDir dir("vorn-stream");
  const auto file = dir.path() / "voice.bin";
  std::ofstream(file, std::ios::binary) << "0123456789abcdefghij";

  // Taken out of the Expected first: WRL's ComPtr overloads unary &, which Expected's -> uses.
  auto opened = file_range_stream(file, 0, 20);
  ASSERT_TRUE(opened) << opened.error();
  const ComPtr<IStream> whole = std::move(*opened);
  EXPECT_EQ(read_all(whole.Get()), "0123456789abcdefghij");

  opened = file_range_stream(file, 5, 8);
  ASSERT_TRUE(opened);
  const ComPtr<IStream> window = std::move(*opened);
  EXPECT_EQ(read_all(window.Get()), "56789abc");
  // Positions count from the window's start, whether the reader seeks back or to the end.
  LARGE_INTEGER to{};
  ULARGE_INTEGER now{};
  ASSERT_EQ(window->Seek(to, STREAM_SEEK_SET, &now), S_OK);
  EXPECT_EQ(now.QuadPart, 0u);
  EXPECT_EQ(read_all(window.Get()), "56789abc");
  to.QuadPart = -3;
  ASSERT_EQ(window->Seek(to, STREAM_SEEK_END, &now), S_OK);
  EXPECT_EQ(now.QuadPart, 5u);
  EXPECT_EQ(read_all(window.Get()), "abc");
  STATSTG stat{};
  ASSERT_EQ(window->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.cbSize.QuadPart, 8u);

  EXPECT_FALSE(file_range_stream(dir.path() / "missing.bin", 0, 1));
  const auto in_memory = memory_stream("in memory");
  ASSERT_NE(in_memory.Get(), nullptr);
  EXPECT_EQ(read_all(in_memory.Get()), "in memory");
}

TEST(WindowsSession, TheAppDataFolderIsHeldByOneCopyAtATime) {
  TempDir dir("vorn-lock");
  const auto file = dir.path() / kInstanceLockName;
  auto first = FileLock::try_acquire(file);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(first->has_value());
  auto second = FileLock::try_acquire(file);
  ASSERT_TRUE(second) << second.error();
  EXPECT_FALSE(second->has_value());
  first->reset();
  auto third = FileLock::try_acquire(file);
  ASSERT_TRUE(third);
  EXPECT_TRUE(third->has_value());
  EXPECT_FALSE(FileLock::try_acquire(dir.path() / "no-such-folder" / "vorn.lock"));
}

TEST(WindowsSession, AutostartIsAQuotedPathUnderRunAndGoesAgain) {
  if (autostart_enabled()) GTEST_SKIP() << "this prefix has an entry of its own; left alone";
  const std::filesystem::path exe = L"C:\\Users\\李 雷\\AppData\\Local\\Programs\\Vorn\\vorn.exe";
  EXPECT_EQ(autostart_command(exe), L"\"" + exe.wstring() + L"\"");
  ASSERT_TRUE(enable_autostart(exe));
  EXPECT_TRUE(autostart_enabled());
  wchar_t value[512] = {};
  DWORD size = sizeof value;
  ASSERT_EQ(
      RegGetValueW(HKEY_CURRENT_USER, kRunKey, kRunValue, RRF_RT_REG_SZ, nullptr, value, &size),
      ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(value), autostart_command(exe));
  ASSERT_TRUE(disable_autostart());
  EXPECT_FALSE(autostart_enabled());
  EXPECT_TRUE(disable_autostart());  // already off is not a failure
}

}  // namespace
}  // namespace vorn::shell
