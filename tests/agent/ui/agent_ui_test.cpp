// The agent's windows on screen (Xvfb): the tray icon and its menu, the pictures of
// the icon, the daily question and its automatic "No", the error box, and the program
// itself on a desktop without a tray. Each window is photographed into the build folder.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/stat.h>
#include <wx/dcmemory.h>
#include <wx/menu.h>
#include <wx/uiaction.h>
#include <wx/wx.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "agent/ui/agent_app.h"
#include "agent/ui/notice_dlg.h"
#include "agent/ui/prompt_dlg.h"
#include "agent/ui/tray_icons.h"
#include "agent_fixture.h"
#include "gui_test_environment.h"
#include "private_bus.h"
#include "spawn_program.h"

namespace cv {
namespace {

using namespace std::chrono_literals;

// Saves what the screen shows in a rectangle as "<name>.png" in the build folder.
void SaveScreen(const wxRect& r, const std::string& name) {
  MakeDirs(CV_SCREENSHOT_DIR);
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), r.x, r.y, r.width, r.height);
  ASSERT_NE(shot, nullptr) << name;
  const std::string path = std::string(CV_SCREENSHOT_DIR) + "/" + name + ".png";
  EXPECT_TRUE(gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr)) << path;
  g_object_unref(shot);
}

// Runs `act` once, from the loop, after `delay`.
class Later {
 public:
  Later(std::chrono::milliseconds delay, std::function<void()> act) : act_(std::move(act)) {
    timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { act_(); });
    timer_.StartOnce(static_cast<int>(delay.count()));
  }

 private:
  std::function<void()> act_;
  wxTimer timer_;
};

class AgentWindows : public test::AgentFixture {
 protected:
  void SetUp() override {
    AgentFixture::SetUp();
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxInitAllImageHandlers();
    WriteOptions(1, 0);
  }
};

TEST_F(AgentWindows, TheTrayIconAndItsMenu) {
  WxAgentHost host;
  test::FakeMain main;
  Agent agent(host, main);
  host.Attach(agent, MakeAgentTray(agent));
  agent.Start({"noDoYou"});
  ASSERT_NE(host.Tray(), nullptr);
  // No status notifier host and no system tray under Xvfb: the toolkit's icon, not
  // shown, and the agent runs on.
  EXPECT_EQ(host.Tray()->Kind(), "toolkit tray");
  EXPECT_EQ(host.TimerInterval(), kIdleTickMs);
  EXPECT_TRUE(host.Shown().enabled);
  EXPECT_EQ(host.Shown().frame, -1);

  // The menu as a person sees it, opened on a small window.
  wxFrame frame(nullptr, wxID_ANY, "menu", wxPoint(40, 40), wxSize(60, 60));
  frame.Show();
  test::PumpEvents(100);
  const auto items = agent.Menu();
  std::unique_ptr<wxMenu> menu(BuildTrayMenu(items));
  ASSERT_EQ(menu->GetMenuItemCount(), 9u);
  EXPECT_EQ(menu->FindItemByPosition(0)->GetItemLabelText(), "Apri");
  EXPECT_EQ(menu->FindItemByPosition(4)->GetItemLabelText(), "Disabilita");
  EXPECT_TRUE(menu->FindItemByPosition(3)->IsSeparator());
  EXPECT_EQ(TrayCommandOf(items, menu->FindItemByPosition(8)->GetId()), kMenuExit);
  EXPECT_EQ(TrayCommandOf(items, menu->FindItemByPosition(0)->GetId()), kMenuOpen);
  EXPECT_EQ(TrayCommandOf(items, wxID_ANY), 0);
  bool photographed = false;
  Later shoot(300ms, [&] {
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
      GtkWidget* w = GTK_WIDGET(l->data);
      if (gtk_window_get_window_type(GTK_WINDOW(w)) == GTK_WINDOW_POPUP && gtk_widget_get_visible(w)) {
        GdkWindow* g = gtk_widget_get_window(w);
        int x = 0, y = 0;
        gdk_window_get_origin(g, &x, &y);
        SaveScreen(wxRect(x, y, gdk_window_get_width(g), gdk_window_get_height(g)), "tray_menu");
        photographed = true;
      }
    }
    g_list_free(all);
    gtk_menu_popdown(GTK_MENU(menu->m_menu));
  });
  frame.PopupMenu(menu.get(), 10, 10);
  EXPECT_TRUE(photographed);

  // While a run is under way in a main program that answers, every item is greyed.
  main.running = true;
  agent.OnCommand(kMenuTodaysNews);
  std::unique_ptr<wxMenu> busy(BuildTrayMenu(agent.Menu()));
  EXPECT_FALSE(busy->FindItemByPosition(0)->IsEnabled());
  agent.OnSetState(2, 1);
  EXPECT_EQ(host.Shown().frame, 2);
  agent.OnSetState(0, 2);
  agent.OnSetState(1, 0);
  EXPECT_EQ(host.Shown().frame, -1);
  EXPECT_EQ(host.TimerInterval(), kRunTickMs);
  host.Detach();
}

TEST_F(AgentWindows, TheIconsPictures) {
  // All ten pictures side by side, at the tray's size and larger.
  std::vector<TrayImage> images = {{true, -1}, {false, -1}};
  for (int f = 0; f < kTrayFrames; ++f) images.push_back({true, f});
  wxBitmap strip(static_cast<int>(images.size()) * 72, 100, 24);
  {
    wxMemoryDC dc(strip);
    dc.SetBackground(*wxLIGHT_GREY_BRUSH);
    dc.Clear();
    for (size_t i = 0; i < images.size(); ++i) {
      const wxBitmapBundle bundle = TrayIconBundle(images[i]);
      ASSERT_TRUE(bundle.IsOk()) << TrayIconName(images[i]);
      // Through an image: the pixels as they are, whatever scale the bundle gave them.
      auto pixels = [&](int size) { return wxBitmap(bundle.GetBitmap(wxSize(size, size)).ConvertToImage()); };
      dc.DrawBitmap(pixels(22), static_cast<int>(i) * 72 + 25, 4, true);
      dc.DrawBitmap(pixels(64), static_cast<int>(i) * 72 + 4, 32, true);
    }
  }
  MakeDirs(CV_SCREENSHOT_DIR);
  EXPECT_TRUE(strip.SaveFile(std::string(CV_SCREENSHOT_DIR) + "/tray_icons.png", wxBITMAP_TYPE_PNG));
  // The files a status notifier finds by name.
  const std::string folder = dir_ + "icons";
  ASSERT_TRUE(WriteTrayIconFiles(folder, 64));
  for (const auto& image : images) EXPECT_TRUE(FileExists(folder + "/" + TrayIconName(image) + ".png"));
}

TEST_F(AgentWindows, TheDailyQuestionAnswersNoByItselfAfterItsTime) {
  bool photographed = false;
  Later shoot(300ms, [&] {
    for (wxWindow* w : wxTopLevelWindows) {
      auto* dialog = dynamic_cast<PromptDlg*>(w);
      if (!dialog || !dialog->IsShown()) continue;
      dialog->Update();
      test::PumpEvents(100);
      SaveScreen(dialog->GetScreenRect(), "daily_question");
      photographed = true;
      // Nothing is cut: both buttons stand inside the window, side by side.
      const wxRect inside = dialog->GetClientRect();
      const wxRect yes = dialog->FindWindow(wxID_YES)->GetRect(), no = dialog->FindWindow(wxID_NO)->GetRect();
      EXPECT_TRUE(inside.Contains(yes)) << "yes";
      EXPECT_TRUE(inside.Contains(no)) << "no";
      EXPECT_FALSE(yes.Intersects(no));
      EXPECT_GE(dialog->GetClientSize().x, 290);
      EXPECT_GE(dialog->GetClientSize().y, 150);
    }
  });
  // A short time instead of five minutes: the answer must be "No" all the same.
  EXPECT_EQ(AskDailyQuestionNow(nullptr, 1500ms), DailyAnswer::kNo);
  EXPECT_TRUE(photographed);
}

TEST_F(AgentWindows, TheDailyQuestionsButtons) {
  struct Case {
    const char* name;
    std::function<void(PromptDlg*)> act;
    DailyAnswer answer;
  };
  auto press = [](int id) {
    return [id](PromptDlg* d) {
      wxCommandEvent e(wxEVT_BUTTON, id);
      e.SetEventObject(d->FindWindow(id));
      d->FindWindow(id)->GetEventHandler()->ProcessEvent(e);
    };
  };
  const std::vector<Case> cases = {
      {"Sì", press(wxID_YES), DailyAnswer::kYes},
      {"No", press(wxID_NO), DailyAnswer::kNo},
      {"the window closed", [](PromptDlg* d) { d->Close(); }, DailyAnswer::kNo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Later act(200ms, [&] {
      for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<PromptDlg*>(w); d && d->IsModal()) c.act(d);
    });
    EXPECT_EQ(AskDailyQuestionNow(nullptr, 60s), c.answer);
  }
}

TEST_F(AgentWindows, AQuitWhileTheQuestionIsOpenClosesItFirst) {
  WxAgentHost host(60s);
  Later quit(200ms, [&] { host.Quit(3); });
  EXPECT_EQ(host.AskDailyQuestion(), DailyAnswer::kNo);
  EXPECT_EQ(host.ExitCode(), 3);
}

// A quit that comes before the agent asks its question (the quit can arrive while the
// agent is still starting): neither the question nor an error box opens afterwards, so
// nothing holds up the end, and the code told with the quit stands.
TEST_F(AgentWindows, AfterAQuitNoQuestionAndNoBoxOpens) {
  WxAgentHost host(60s);
  host.Quit(3);
  std::vector<std::string> opened;
  // Should one open all the same, it is noted and closed, so the test does not hang.
  const auto closeAny = [&] {
    for (wxWindow* w : wxTopLevelWindows)
      if (auto* d = dynamic_cast<PromptDlg*>(w); d && d->IsModal()) {
        opened.push_back("the daily question");
        d->EndModal(wxID_NO);
      }
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next)
      if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
        opened.push_back("an error box");
        gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_OK);
      }
    g_list_free(all);
  };
  {
    Later guard(2000ms, closeAny);
    EXPECT_EQ(host.AskDailyQuestion(), DailyAnswer::kNotShown);
  }
  {
    Later guard(2000ms, closeAny);
    host.ShowError("Non trovo Clipdesk. Impossibile continuare.");
  }
  EXPECT_TRUE(opened.empty()) << opened.front();
  EXPECT_EQ(host.ExitCode(), 3);
}

// The agent started at login with a slot due a few seconds later on its clock, and
// nobody at the screen: the real question window stays open while the agent's real
// timer ticks; the first tick after the slot's time closes the window and asks for the
// run. The clock runs from 09:22:50 as the seconds pass; the question would wait 90 s.
TEST_F(AgentWindows, ASlotDueWhileTheDailyQuestionIsOpenClosesItAndStartsOnTime) {
  WriteSchedule(At(2024, 3, 4, 9, 23), 9 * 60 + 23);  // due at 09.23 today
  WriteOptions(1, At(2024, 3, 4, 9, 0));
  const int64_t base = At(2024, 3, 5, 9, 22, 50);
  const auto began = std::chrono::steady_clock::now();
  SetClock([base, began] {
    return base + std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began).count();
  });
  WxAgentHost host(90s);
  test::FakeMain main;
  Agent agent(host, main);
  host.Attach(agent, MakeAgentTray(agent));
  bool questionShown = false;
  Later look(500ms, [&] {
    for (wxWindow* w : wxTopLevelWindows)
      if (auto* d = dynamic_cast<PromptDlg*>(w); d && d->IsModal()) questionShown = true;
  });
  agent.Start({});  // returns once the question has closed
  const int64_t closedAt = NowSeconds();
  EXPECT_TRUE(questionShown);
  ASSERT_EQ(main.started, (std::vector<std::string>{"-DOGO"})) << "closed at " << closedAt - base << " s";
  EXPECT_LE(closedAt - At(2024, 3, 5, 9, 23, 0), 60) << "the run came " << closedAt - At(2024, 3, 5, 9, 23, 0)
                                                    << " s after its time";
  EXPECT_EQ(host.TimerInterval(), kRunTickMs);
  // Asked today: the time it closed.
  EXPECT_GE(ReadOptions().lastAsked, At(2024, 3, 5, 9, 23, 0));
  EXPECT_LE(ReadOptions().lastAsked, closedAt);
  host.Detach();
}

// A slot due while Clipvane runs on another data folder is not run: the agent says so
// in a window of its own that holds nothing up (the schedule's tick goes on while it is
// open, and the next ticks open no second one), and OK takes it away.
TEST_F(AgentWindows, ASlotThatCannotRunIsToldInAWindowThatHoldsNothingUp) {
  WriteSchedule(At(2024, 3, 4, 8, 5));
  SetNow(At(2024, 3, 5, 8, 0, 10));
  WxAgentHost host;
  test::FakeMain main;
  main.running = true;
  FolderAnswer other;
  other.check = FolderCheck::kOtherFolder;
  other.folderInUse = "/home/mario/Rassegne/Seconda/";
  main.folder = other;
  Agent agent(host, main);
  host.Attach(agent, MakeAgentTray(agent));
  agent.Start({"noDoYou"});
  agent.OnTimer();
  const auto notices = [] {
    std::vector<NoticeDlg*> shown;
    for (wxWindow* w : wxTopLevelWindows)
      if (auto* d = dynamic_cast<NoticeDlg*>(w); d && d->IsShown() && !wxTheApp->IsScheduledForDestruction(d))
        shown.push_back(d);
    return shown;
  };
  ASSERT_TRUE(test::PumpUntil([&] { return notices().size() == 1; }));
  NoticeDlg* notice = notices().front();
  EXPECT_FALSE(notice->IsModal());
  EXPECT_EQ(host.TimerInterval(), kIdleTickMs);
  EXPECT_TRUE(main.posted.empty());
  test::PumpEvents(300);
  SaveScreen(notice->GetScreenRect(), "agent_slot_not_run");
  // Every line of the text stands inside the window.
  for (wxWindow* child : notice->GetChildren())
    EXPECT_TRUE(wxRect(wxPoint(0, 0), notice->GetClientSize()).Contains(child->GetRect())) << child->GetLabel();
  Advance(15);
  agent.OnTimer();
  test::PumpEvents(100);
  EXPECT_EQ(notices().size(), 1u);
  // OK, clicked as a person clicks it.
  wxWindow* ok = notice->FindWindow(wxID_OK);
  ASSERT_NE(ok, nullptr);
  wxUIActionSimulator sim;
  sim.MouseMove(ok->GetScreenRect().GetPosition() + wxPoint(ok->GetSize().x / 2, ok->GetSize().y / 2));
  test::PumpEvents(100);
  sim.MouseClick();
  EXPECT_TRUE(test::PumpUntil([&] { return notices().empty(); })) << "OK did not take the window away";
  host.Detach();
}

TEST_F(AgentWindows, TheErrorBox) {
  WxAgentHost host;
  bool seen = false;
  Later answer(300ms, [&] {
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
      if (!GTK_IS_MESSAGE_DIALOG(l->data) || !gtk_widget_get_visible(GTK_WIDGET(l->data))) continue;
      GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(l->data));
      int x = 0, y = 0;
      gdk_window_get_origin(g, &x, &y);
      SaveScreen(wxRect(x, y, gdk_window_get_width(g), gdk_window_get_height(g)), "error_box");
      EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(l->data)), "Error");
      seen = true;
      gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_OK);
      break;
    }
    g_list_free(all);
  });
  host.ShowError("Non trovo Clipdesk. Impossibile continuare.");
  EXPECT_TRUE(seen);
}

// Starts the agent program with `args` ("noDoYou" unless told), its standard error into
// `errFile`, in this process's environment with the given variables replaced or removed.
pid_t StartAgentProgram(std::vector<std::pair<std::string, std::string>> environment, const std::string& errFile,
                        const std::vector<std::string>& args = {"noDoYou"}) {
  environment.emplace_back("NO_AT_BRIDGE", "1");  // no accessibility bus in the test's session
  return test::SpawnProgram(CV_AGENT_BINARY, args, environment, errFile);
}

// The agent's endpoint in the runtime folder `run`.
std::string AgentSocketIn(const std::string& run) { return run + "/Clipvane/" + kAgentEndpoint + ".sock"; }

bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    test::PumpEvents(20);
  }
  return true;
}

int QuitAndWait(const std::string& socket, pid_t pid) {
  ChannelMessage quit;
  quit.kind = ChannelKind::kQuit;
  const bool told = PostChannelMessage(socket, quit);
  EXPECT_TRUE(told);
  if (!told) ::kill(pid, SIGTERM);  // never left running
  return test::WaitForExit(pid);
}

TEST_F(AgentWindows, TheProgramRunsOnADesktopWithoutATray) {
  // The real program under this display: no tray, no status notifier host; it keeps
  // running and listening until it is told to quit. Started by hand it says why no
  // icon shows; started by the main program ("noDoYou") it prints nothing, since the
  // main program's start prints nothing on standard error.
  struct Case {
    std::vector<std::string> args;
    bool saysNoTray;
  };
  const Case cases[] = {{{"noDoYou"}, false}, {{}, true}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "by hand" : "by the main program");
    const std::string run = PrivateTempFolder() + "no-tray-run" + std::to_string(++n);
    ASSERT_TRUE(MakeDirs(run, 0700));
    ::chmod(run.c_str(), 0700);
    const std::string err = dir_ + "agent-stderr" + std::to_string(n);
    const pid_t pid = StartAgentProgram(
        {{"XDG_RUNTIME_DIR", run}, {"XDG_DATA_HOME", dir_ + "share"}, {"DBUS_SESSION_BUS_ADDRESS", ""}}, err, c.args);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(WaitUntil([&] { return EndpointAnswers(AgentSocketIn(run)); }));
    // Started by hand the daily question may be open: the quit closes it first.
    EXPECT_EQ(QuitAndWait(AgentSocketIn(run), pid), 0);
    const std::string log = ReadWholeFile(err).value_or("");
    if (c.saysNoTray) {
      EXPECT_NE(log.find("no tray"), std::string::npos) << log;
      EXPECT_EQ(log.find("without a display"), std::string::npos) << log;
    } else {
      EXPECT_EQ(log, "");
    }
  }
}


// ---- the status notifier item ----------------------------------------------------------

// The watcher of a desktop's status notifier host on a private bus: items register
// with it, and the test reads them and uses their menu as the desktop's tray would.
class StandInWatcher {
 public:
  explicit StandInWatcher(const std::string& address) {
    GError* error = nullptr;
    bus_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus_) {
      ADD_FAILURE() << (error ? error->message : "no bus");
      g_clear_error(&error);
      return;
    }
    g_dbus_connection_set_exit_on_close(bus_, FALSE);
    node_ = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.kde.StatusNotifierWatcher'>"
        "<method name='RegisterStatusNotifierItem'><arg name='service' type='s' direction='in'/></method>"
        "<method name='RegisterStatusNotifierHost'><arg name='service' type='s' direction='in'/></method>"
        "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
        "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
        "<property name='ProtocolVersion' type='i' access='read'/>"
        "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
        "<signal name='StatusNotifierHostRegistered'/>"
        "</interface></node>",
        &error);
    static const GDBusInterfaceVTable vtable = {&StandInWatcher::Call, &StandInWatcher::Property, nullptr, {}};
    g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher", node_->interfaces[0], &vtable, this, nullptr,
                                      &error);
    GVariant* r = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "RequestName",
                                              g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 0u),
                                              G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    if (r) g_variant_unref(r);
    g_clear_error(&error);
  }
  ~StandInWatcher() {
    if (node_) g_dbus_node_info_unref(node_);
    if (bus_) {
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
  }

  bool HasItem() const { return !itemBus_.empty(); }
  // A property of the registered item, as text ("" when it cannot be read).
  std::string ItemText(const char* name) {
    GVariant* v = Get(itemBus_, itemPath_, "org.kde.StatusNotifierItem", name);
    if (!v) return "";
    std::string text = g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(v, G_VARIANT_TYPE_OBJECT_PATH)
                           ? g_variant_get_string(v, nullptr)
                           : "";
    g_variant_unref(v);
    return text;
  }
  // The labels of the item's menu and their ids, in order (separators as "-").
  std::vector<std::pair<std::string, int>> MenuItems() {
    std::vector<std::pair<std::string, int>> items;
    const std::string menu = ItemText("Menu");
    GVariant* r = g_dbus_connection_call_sync(bus_, itemBus_.c_str(), menu.c_str(), "com.canonical.dbusmenu", "GetLayout",
                                              g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)),
                                              nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!r) return items;
    guint revision = 0;
    GVariant* layout = nullptr;
    g_variant_get(r, "(u@(ia{sv}av))", &revision, &layout);
    GVariant* children = g_variant_get_child_value(layout, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      gint32 id = 0;
      GVariant* props = nullptr;
      g_variant_get_child(child, 0, "i", &id);
      props = g_variant_get_child_value(child, 1);
      const char* label = nullptr;
      const char* type = nullptr;
      g_variant_lookup(props, "label", "&s", &label);
      g_variant_lookup(props, "type", "&s", &type);
      items.emplace_back(type && std::string(type) == "separator" ? "-" : (label ? label : ""), id);
      g_variant_unref(props);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(layout);
    g_variant_unref(r);
    return items;
  }
  // Chooses the menu item `id`, as a click in the desktop's tray does.
  void Click(int id) {
    const std::string menu = ItemText("Menu");
    GVariant* r = g_dbus_connection_call_sync(bus_, itemBus_.c_str(), menu.c_str(), "com.canonical.dbusmenu", "Event",
                                              g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u),
                                              nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (r) g_variant_unref(r);
  }

 private:
  GVariant* Get(const std::string& busName, const std::string& path, const char* interface, const char* name) {
    GVariant* r = g_dbus_connection_call_sync(bus_, busName.c_str(), path.c_str(), "org.freedesktop.DBus.Properties",
                                              "Get", g_variant_new("(ss)", interface, name), G_VARIANT_TYPE("(v)"),
                                              G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!r) return nullptr;
    GVariant* value = nullptr;
    g_variant_get(r, "(v)", &value);
    g_variant_unref(r);
    return value;
  }
  static void Call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* watcher = static_cast<StandInWatcher*>(self);
    if (std::string(method) == "RegisterStatusNotifierItem") {
      const gchar* service = nullptr;
      g_variant_get(parameters, "(&s)", &service);
      // Either a path on the caller's connection or a bus name with the usual path.
      if (service[0] == '/') {
        watcher->itemBus_ = sender;
        watcher->itemPath_ = service;
      } else {
        watcher->itemBus_ = service;
        watcher->itemPath_ = "/StatusNotifierItem";
      }
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  static GVariant* Property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                            gpointer self) {
    auto* watcher = static_cast<StandInWatcher*>(self);
    const std::string n = name;
    if (n == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
    if (n == "ProtocolVersion") return g_variant_new_int32(0);
    const std::string item = watcher->itemBus_ + watcher->itemPath_;
    const gchar* items[] = {item.c_str(), nullptr};
    return g_variant_new_strv(watcher->itemBus_.empty() ? nullptr : items, watcher->itemBus_.empty() ? 0 : 1);
  }

  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  std::string itemBus_, itemPath_;
};

TEST_F(AgentWindows, WhereTheDesktopHasAStatusNotifierHostTheIconIsAnItemWithTheMenu) {
  test::PrivateBus bus;
  if (bus.Address().empty()) GTEST_SKIP() << "dbus-daemon is not installed";
  StandInWatcher watcher(bus.Address());
  // A short runtime folder: a socket's path has room for 107 bytes only.
  const std::string run = PrivateTempFolder() + "sni-run";
  ASSERT_TRUE(MakeDirs(run, 0700));
  ::chmod(run.c_str(), 0700);
  const std::string share = dir_ + "share";
  ASSERT_TRUE(MakeDirs(share + "/Clipvane/Data"));
  ASSERT_TRUE(WriteFileAtomic(share + "/Clipvane/Data/Options", "1\r\n"));
  const std::string err = dir_ + "agent-stderr";
  const pid_t pid = StartAgentProgram(
      {{"XDG_RUNTIME_DIR", run}, {"XDG_DATA_HOME", share}, {"DBUS_SESSION_BUS_ADDRESS", bus.Address()}}, err);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitUntil([&] { return watcher.HasItem(); })) << ReadWholeFile(err).value_or("");
  EXPECT_TRUE(WaitUntil([&] { return watcher.ItemText("IconName") == "clipvane-agent-on"; }));
  EXPECT_EQ(watcher.ItemText("IconThemePath"), run + "/Clipvane/icons");
  EXPECT_TRUE(FileExists(run + "/Clipvane/icons/clipvane-agent-run7.png"));
  EXPECT_EQ(watcher.ItemText("Title"), "Clipvane Agent");

  std::vector<std::pair<std::string, int>> items;
  ASSERT_TRUE(WaitUntil([&] {
    items = watcher.MenuItems();
    return items.size() == 9;
  }));
  std::vector<std::string> labels;
  for (const auto& item : items) labels.push_back(item.first);
  EXPECT_EQ(labels, (std::vector<std::string>{"Apri", "Opzioni...", "Informazioni su...", "-", "Disabilita", "-",
                                              "Le notizie di oggi...", "-", "Esci"}));
  // "Disabilita": line 1 of "Options" becomes 0 and the icon grey.
  watcher.Click(items[4].second);
  EXPECT_TRUE(WaitUntil([&] { return watcher.ItemText("IconName") == "clipvane-agent-off"; }));
  EXPECT_EQ(ReadWholeFile(share + "/Clipvane/Data/Options").value_or("").substr(0, 3), "0\r\n");
  EXPECT_TRUE(WaitUntil([&] { return watcher.MenuItems().size() == 9 && watcher.MenuItems()[4].first == "Abilita"; }));
  EXPECT_EQ(QuitAndWait(AgentSocketIn(run), pid), 0);
}

}  // namespace
}  // namespace cv
