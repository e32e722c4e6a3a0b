// vorn-bench-floor: the least a WebKitGTK program does to show a page, as the floor the
// desktop program's start and memory are compared against. One window titled "floor", one web
// view, one page from a custom scheme: the colour of the page and of a column of round
// avatars as the signed-in conversation list draws them.
//
// With --cpu-painting the web view paints on the CPU, as the desktop program does on a machine
// without a graphics processor; the start benchmark then measures that way of painting too, so
// what the choice of painting gains can be told from what the program itself costs.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace {

constexpr const char* kPage = R"html(<!doctype html>
<html><head><meta charset="utf-8"><style>
html,body{margin:0;height:100%;background:#f5f6f7;font-family:sans-serif}
.row{display:flex;align-items:center;gap:12px;padding:12px 16px;width:260px}
.avatar{width:42px;height:42px;border-radius:50%;background:#8b5cf6;color:#fff;display:flex;
align-items:center;justify-content:center;font-weight:700}
</style></head><body><div id="list"></div><script>
const list = document.getElementById("list");
for (let i = 0; i < 12; i++) {
  const row = document.createElement("div");
  row.className = "row";
  row.innerHTML = '<div class="avatar">C</div><div>Conversation ' + i + '</div>';
  list.appendChild(row);
}
</script></body></html>)html";

void serve(WebKitURISchemeRequest* request, gpointer) {
  const std::string page(kPage);
  GInputStream* stream = g_memory_input_stream_new_from_data(
      g_memdup2(page.data(), page.size()), static_cast<gssize>(page.size()), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(page.size()), "text/html");
  g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "floor", serve, nullptr, nullptr);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  if (argc > 1 && std::string(argv[1]) == "--cpu-painting")
    webkit_settings_set_hardware_acceleration_policy(
        webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
        WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "floor://app/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
