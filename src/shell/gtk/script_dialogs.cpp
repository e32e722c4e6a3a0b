// The page's alert, confirm and prompt boxes as the program's own dialogs.

#include <memory>

#include "desktop_session.h"
#include "linux_session.h"
#include "web_view_parts.h"

namespace vorn::shell {

namespace {

// --- the page's alert, confirm and prompt boxes ------------------------------------------------

// Drawn as the program's own dialogs, titled with its name rather than the page's address, and
// answered without a nested main loop: the page waits, the rest of the program goes on.
struct OpenDialog {
  WebKitScriptDialog* request;
  GtkWidget* entry = nullptr;  // prompts only
};

void on_dialog_response(GtkDialog* dialog, int response, gpointer data) {
  auto* open = static_cast<OpenDialog*>(data);
  const bool ok = response == GTK_RESPONSE_OK;
  switch (webkit_script_dialog_get_dialog_type(open->request)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(open->request, ok);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      // Left unset, the page's prompt() gets null, as a cancelled prompt should.
      if (ok)
        webkit_script_dialog_prompt_set_text(open->request,
                                             gtk_entry_get_text(GTK_ENTRY(open->entry)));
      break;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      break;
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Also reached when the window goes with the dialog still open: the page is released either way.
void on_dialog_destroyed(GtkWidget*, gpointer data) {
  std::unique_ptr<OpenDialog> open(static_cast<OpenDialog*>(data));
  webkit_script_dialog_close(open->request);
  webkit_script_dialog_unref(open->request);
}

// The window manager normally hands a new modal dialog the keyboard; asking once it is on the
// screen makes sure the answer keys reach it even where none does.
gboolean on_dialog_mapped(GtkWidget* dialog, GdkEvent*, gpointer) {
  gtk_window_present(GTK_WINDOW(dialog));
  return FALSE;
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* request, gpointer) {
  const auto type = webkit_script_dialog_get_dialog_type(request);
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWindow* parent = gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr;
  const ShellTexts& texts = shell_texts(desktop_language_of_process());
  const bool asks = type != WEBKIT_SCRIPT_DIALOG_ALERT;
  // The page's text is shown as it is, never read as markup.
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      asks ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, "%s",
      webkit_script_dialog_get_message(request));
  gtk_window_set_title(GTK_WINDOW(dialog), "Vorn");
  if (asks) gtk_dialog_add_button(GTK_DIALOG(dialog), texts.cancel, GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), texts.ok, GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);

  auto open = std::make_unique<OpenDialog>(OpenDialog{webkit_script_dialog_ref(request)});
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    open->entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(open->entry),
                       webkit_script_dialog_prompt_get_default_text(request));
    gtk_entry_set_activates_default(GTK_ENTRY(open->entry), TRUE);
    gtk_box_pack_end(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))),
                     open->entry, FALSE, FALSE, 0);
    gtk_widget_show(open->entry);
  }
  g_signal_connect(dialog, "map-event", G_CALLBACK(on_dialog_mapped), nullptr);
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), open.get());
  g_signal_connect(dialog, "destroy", G_CALLBACK(on_dialog_destroyed), open.release());
  gtk_window_present(GTK_WINDOW(dialog));
  return TRUE;
}

}  // namespace

void connect_script_dialogs(WebKitWebView* view) {
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
}

}  // namespace vorn::shell
