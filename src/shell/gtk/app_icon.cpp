#include "app_icon.h"

#include <gtk/gtk.h>

#include <vector>

#include "assets.h"
#include "gobj.h"

namespace vorn::shell {

namespace {

constexpr const char* kIconPaths[] = {"/32x32.png", "/128x128.png", "/128x128@2x.png"};
// The tray draws small; a larger source would only cost decoding time there.
constexpr int kTrayIconSize = 128;

Expected<GObjectPtr<GdkPixbuf>> decode_png(const std::string& png) {
  auto loader = adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
  GError* raw = nullptr;
  const bool ok = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()),
                                          png.size(), &raw) &&
                  gdk_pixbuf_loader_close(loader.get(), &raw);
  GErrorPtr error(raw);
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
  if (pixbuf == nullptr) return fail(error ? error->message : "not an image");
  return GObjectPtr<GdkPixbuf>(GDK_PIXBUF(g_object_ref(pixbuf)));
}

}  // namespace

Status install_default_window_icon() {
  std::vector<GObjectPtr<GdkPixbuf>> icons;
  for (const char* path : kIconPaths) {
    const EmbeddedAsset* asset = find_asset(kIconAssets, path);
    if (asset == nullptr) return fail(std::string("program icon missing: ") + path);
    auto png = inflate_asset(*asset);
    if (!png) return fail(std::string("program icon damaged: ") + path);
    auto pixbuf = decode_png(*png);
    if (!pixbuf)
      return fail(std::string("program icon unreadable: ") + path + ": " + pixbuf.error());
    icons.push_back(std::move(*pixbuf));
  }
  GList* list = nullptr;
  for (auto& icon : icons) list = g_list_append(list, icon.get());
  gtk_window_set_default_icon_list(list);  // takes its own references
  g_list_free(list);
  return ok_status();
}

Expected<std::unique_ptr<IconFile>> IconFile::from_default_window_icon() {
  GList* list = gtk_window_get_default_icon_list();
  GdkPixbuf* best = nullptr;
  for (GList* l = list; l != nullptr; l = l->next) {
    auto* p = GDK_PIXBUF(l->data);
    if (best == nullptr || (gdk_pixbuf_get_width(p) <= kTrayIconSize &&
                            gdk_pixbuf_get_width(p) > gdk_pixbuf_get_width(best))) {
      best = p;
    }
  }
  if (best == nullptr) {
    g_list_free(list);
    return fail("there is no default window icon");
  }
  GError* raw = nullptr;
  GCharPtr dir(g_dir_make_tmp("vorn-icon-XXXXXX", &raw));
  GErrorPtr error(raw);
  if (!dir) {
    g_list_free(list);
    return fail(std::string("cannot write the tray icon: ") + error->message);
  }
  auto file = std::make_unique<IconFile>(dir.get());
  const std::string png = (file->dir() / "vorn.png").string();
  const bool saved = gdk_pixbuf_save(best, png.c_str(), "png", &raw, nullptr);
  g_list_free(list);
  error.reset(raw);
  if (!saved) return fail(std::string("cannot write the tray icon: ") + error->message);
  return file;
}

IconFile::~IconFile() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

}  // namespace vorn::shell
