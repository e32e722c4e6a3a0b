#include "desktop_session.h"

#include <cstdlib>

#include "base/text.h"

namespace vorn::shell {

namespace {

constexpr size_t kMaxLinkBytes = 2048;

bool starts_with_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

bool set(const std::optional<std::string>& v) { return v && !v->empty(); }

}  // namespace

bool is_deep_link_text(std::string_view text) {
  if (text.size() > kMaxLinkBytes || !starts_with_ci(text, "vorn:")) return false;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return false;
  }
  return is_valid_utf8(text);
}

std::optional<std::string> deep_link_from_args(std::span<const std::string> args) {
  for (const auto& a : args) {
    if (is_deep_link_text(a)) return a;
  }
  return std::nullopt;
}

DesktopLanguage desktop_language(const std::optional<std::string>& lc_all,
                                 const std::optional<std::string>& lc_messages,
                                 const std::optional<std::string>& lang,
                                 const std::optional<std::string>& language) {
  std::string locale = set(lc_all) ? *lc_all : set(lc_messages) ? *lc_messages : lang.value_or("");
  const bool c_locale =
      locale.empty() || locale == "C" || locale.starts_with("C.") || locale == "POSIX";
  if (!c_locale && set(language)) locale = language->substr(0, language->find(':'));
  const bool chinese = locale == "zh" || locale.starts_with("zh_") || locale.starts_with("zh-") ||
                       locale.starts_with("zh.") || locale.starts_with("zh@");
  return chinese ? DesktopLanguage::Chinese : DesktopLanguage::English;
}

const ShellTexts& shell_texts(DesktopLanguage language) {
  static constexpr ShellTexts kEnglish = {
      "Show vorn",
      "Quit",
      "OK",
      "Cancel",
      "Vorn is already running for this user in another session. Close it there first.",
      "Vorn needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer.\n\n"
      "Install the Evergreen WebView2 Runtime from Microsoft (search for \"WebView2 Runtime\" on "
      "microsoft.com), then start Vorn again.",
      "Vorn cannot start: WebView2Loader.dll is missing from its folder. Install Vorn again.",
      "Vorn could not start its web view. Repair or reinstall the Microsoft Edge WebView2 "
      "Runtime, then start Vorn again."};
  static constexpr ShellTexts kChinese = {
      "显示 vorn",
      "退出",
      "确定",
      "取消",
      "Vorn 已在此用户的另一个会话中运行，请先在那里关闭它。",
      "Vorn 需要 Microsoft Edge WebView2 运行时，但此电脑尚未安装。\n\n"
      "请从 Microsoft 获取 Evergreen WebView2 运行时（在 microsoft.com "
      "上搜索“WebView2 Runtime”），安装后再启动 Vorn。",
      "Vorn 无法启动：程序文件夹中缺少 WebView2Loader.dll。请重新安装 Vorn。",
      "Vorn 无法启动其网页视图。请修复或重新安装 Microsoft Edge WebView2 运行时，然后再启动 "
      "Vorn。"};
  return language == DesktopLanguage::Chinese ? kChinese : kEnglish;
}

}  // namespace vorn::shell
