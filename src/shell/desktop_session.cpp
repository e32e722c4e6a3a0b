#include "desktop_session.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace vorn::shell {

namespace {

constexpr size_t kMaxLinkBytes = 2048;

bool is_valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t extra = 0;
    char32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= s.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past Unicode's range.
    if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) ||
        (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

bool starts_with_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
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

DesktopLanguage desktop_language_of_process() {
  return desktop_language(env("LC_ALL"), env("LC_MESSAGES"), env("LANG"), env("LANGUAGE"));
}

bool has_render_node(const std::filesystem::path& dri_dir) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dri_dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

const ShellTexts& shell_texts(DesktopLanguage language) {
  static constexpr ShellTexts kEnglish = {
      "Show vorn", "Quit", "OK", "Cancel",
      "Vorn is already running for this user in another session. Close it there first."};
  static constexpr ShellTexts kChinese = {"显示 vorn", "退出", "确定", "取消",
                                          "Vorn 已在此用户的另一个会话中运行，请先在那里关闭它。"};
  return language == DesktopLanguage::Chinese ? kChinese : kEnglish;
}

Expected<std::optional<FileLock>> FileLock::try_acquire(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail(file.string() + ": " + std::strerror(errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return std::optional<FileLock>();
    return fail(file.string() + ": " + std::strerror(err));
  }
  return std::optional<FileLock>(FileLock(fd));
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace vorn::shell
