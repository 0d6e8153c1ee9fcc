// The status notifier item (Ayatana's AppIndicator): the icon by name from a private
// folder of PNG files, the menu as a GTK menu that the host shows.
#include <gio/gio.h>
#include <wx/app.h>

#include <cstdlib>

#include "agent/ui/agent_tray.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/local_channel.h"
#include "platform/log.h"

#ifdef CV_HAVE_APPINDICATOR
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#endif

namespace cv {

// Blocks while it asks the bus. No bus, a failed call and a name without an owner all give false.
bool StatusNotifierHostAvailable() {
  // Only a bus the session already has: GLib would otherwise try to start one.
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string runtime = XdgFolder("XDG_RUNTIME_DIR");
  // Either the address is set or the runtime folder holds the socket "bus", the place where GLib
  // also looks.
  const bool sessionBus = (address && *address) || (!runtime.empty() && FileExists(JoinPath(runtime, "bus")));
  if (!sessionBus) return false;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  // The bus itself answers NameHasOwner, so the question does not start a watcher. The wait is
  // limited to 2000 ms.
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  // Must be a gboolean, because "(b)" stores one through the pointer. It stays FALSE when the call
  // fails.
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  } else {
    g_clear_error(&error);
  }
  // The session connection is shared within the process; this gives back only the reference taken
  // above.
  g_object_unref(bus);
  return owned;
}

#ifdef CV_HAVE_APPINDICATOR
namespace {

constexpr int kIconFileSize = 64;

// Keeps one GTK menu for its whole life and replaces the entries in it. The agent is held by
// reference and must outlive the tray.
class IndicatorTray : public AgentTray {
 public:
  IndicatorTray(Agent& agent, const std::string& iconFolder) : agent_(agent) {
    // A default TrayImage means enabled and not running, so the first icon is "clipvane-agent-on".
    indicator_ = app_indicator_new_with_path("clipvane-agent", TrayIconName(TrayImage{}).c_str(),
                                             APP_INDICATOR_CATEGORY_APPLICATION_STATUS, iconFolder.c_str());
    app_indicator_set_title(indicator_, kTrayTip);
    menu_ = GTK_MENU(gtk_menu_new());
    // A new menu has only a floating reference; sinking it gives this object one of its own, which
    // the destructor releases.
    g_object_ref_sink(menu_);
    Rebuild();
    app_indicator_set_menu(indicator_, menu_);
    // Activated last, when the icon already has its title and a filled menu.
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  }
  // The item is hidden and released before its menu. Destroying the menu also destroys the
  // entries, whose signal handlers point to this object.
  ~IndicatorTray() override {
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator_);
    gtk_widget_destroy(GTK_WIDGET(menu_));
    g_object_unref(menu_);
  }

  void Show(const TrayImage& image) override {
    const std::string name = TrayIconName(image);
    // Only the name changes here; the PNG files were written before this object was made.
    app_indicator_set_icon_full(indicator_, name.c_str(), kTrayTip);
  }
  void MenuChanged() override { Rebuild(); }
  bool Visible() const override { return true; }
  bool DesktopShowsIt() const override { return true; }
  std::string Kind() const override { return "status notifier"; }

 private:
  static void OnActivate(GtkMenuItem* item, gpointer self) {
    auto* tray = static_cast<IndicatorTray*>(self);
    // Read now and copied into the deferred call, since the entry may be destroyed before that
    // call runs.
    const int id = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "cv-command"));
    // After the menu's own signal is over: the command may rebuild the menu.
    wxTheApp->CallAfter([tray, id] {
      // When the agent refuses, no command runs and the entries are made again from the current
      // model.
      if (tray->agent_.OnTrayMenuRequest())
        tray->agent_.OnCommand(id);
      else
        tray->Rebuild();
    });
  }

  void Rebuild() {
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu_));
    // The list is a copy of the menu's children, so destroying them during the walk is fine;
    // g_list_free then frees just the list.
    for (GList* c = children; c; c = c->next) gtk_widget_destroy(GTK_WIDGET(c->data));
    g_list_free(children);
    for (const TrayMenuItem& item : agent_.Menu()) {
      GtkWidget* entry = nullptr;
      // An id of 0 marks a separator, which gets no command and no handler.
      if (item.id == 0) {
        entry = gtk_separator_menu_item_new();
      } else {
        entry = gtk_menu_item_new_with_label(Cp1252ToUtf8(item.text).c_str());
        gtk_widget_set_sensitive(entry, item.enabled);
        g_object_set_data(G_OBJECT(entry), "cv-command", GINT_TO_POINTER(item.id));
        g_signal_connect(entry, "activate", G_CALLBACK(OnActivate), this);
        // A middle click on the icon does what a double click does elsewhere.
        if (item.isDefault) app_indicator_set_secondary_activate_target(indicator_, entry);
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_), entry);
    }
    // New GTK widgets are hidden until shown.
    gtk_widget_show_all(GTK_WIDGET(menu_));
  }

  Agent& agent_;
  AppIndicator* indicator_ = nullptr;
  GtkMenu* menu_ = nullptr;
};

}  // namespace

// The icons must be on disk before the item names them. A null result makes MakeAgentTray fall
// back to the toolkit's icon.
std::unique_ptr<AgentTray> MakeIndicatorTray(Agent& agent) {
  const std::string channel = ChannelFolder();
  if (channel.empty()) return nullptr;
  const std::string folder = JoinPath(channel, "icons");
  if (!WriteTrayIconFiles(folder, kIconFileSize)) {
    LogLine("the tray icons could not be written to " + folder);
    return nullptr;
  }
  return std::make_unique<IndicatorTray>(agent, folder);
}

#else

// Without the indicator library this is null, and MakeAgentTray goes on to the toolkit's icon.
std::unique_ptr<AgentTray> MakeIndicatorTray(Agent&) { return nullptr; }

#endif

}  // namespace cv
