#include "app_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <system_error>
#include <vector>

#include "build_config.h"

namespace vorn::shell {

namespace fs = std::filesystem;

namespace {

constexpr const char* kAutostartName = "pub.vorn.client.desktop";

bool is_absolute_text(const std::optional<std::string>& p) { return p && p->starts_with('/'); }

// Exec values are quoted arguments inside a desktop-entry string: first the quoting rules,
// then the string escapes and the "%%" that keeps a percent sign from being a field code.
std::string exec_argument(const std::string& arg) {
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string out;
  for (char c : quoted) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '%') {
      out += "%%";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

Expected<fs::path> app_data_dir_from(const std::optional<std::string>& xdg_data_home,
                                     const std::optional<std::string>& home) {
  if (is_absolute_text(xdg_data_home)) return fs::path(*xdg_data_home) / build::kIdentifier;
  if (!is_absolute_text(home)) {
    return fail("cannot resolve the app data folder: the home folder is unknown");
  }
  return fs::path(*home) / ".local" / "share" / build::kIdentifier;
}

std::optional<std::string> home_dir_of_process() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] != '/') {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

Expected<fs::path> app_data_dir_of_process() {
  std::optional<std::string> xdg;
  if (const char* v = std::getenv("XDG_DATA_HOME")) xdg = v;
  return app_data_dir_from(xdg, home_dir_of_process());
}

fs::path autostart_entry_path(const fs::path& home) {
  return home / ".config" / "autostart" / kAutostartName;
}

std::string autostart_entry_text(const fs::path& exe) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Vorn\n"
         "Exec=" +
         exec_argument(exe.string()) +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

Status enable_autostart(const fs::path& home, const fs::path& exe) {
  for (char c : exe.string()) {
    if (static_cast<unsigned char>(c) < 0x20)
      return fail("the program path cannot be written into an autostart entry");
  }
  const fs::path entry = autostart_entry_path(home);
  std::error_code ec;
  fs::create_directories(entry.parent_path(), ec);
  if (ec) return fail(entry.parent_path().string() + ": " + ec.message());
  const fs::path tmp = entry.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << autostart_entry_text(exe);
    if (!out.flush()) return fail(tmp.string() + ": cannot write");
  }
  fs::rename(tmp, entry, ec);
  if (ec) return fail(entry.string() + ": " + ec.message());
  return ok_status();
}

Status disable_autostart(const fs::path& home) {
  std::error_code ec;
  fs::remove(autostart_entry_path(home), ec);
  if (ec) return fail(autostart_entry_path(home).string() + ": " + ec.message());
  return ok_status();
}

bool autostart_enabled(const fs::path& home) {
  std::error_code ec;
  return fs::is_regular_file(autostart_entry_path(home), ec);
}

}  // namespace vorn::shell
