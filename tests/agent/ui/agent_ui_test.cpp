// The agent's windows on screen (Xvfb): the tray icon and its menu, the pictures of
// the icon, the daily question and its automatic "No", the error box, and the program
// itself on a desktop without a tray. Each window is photographed into the build folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <wx/dcmemory.h>
#include <wx/menu.h>
#include <wx/wx.h>

#include <functional>
#include <thread>

#include "agent/ui/agent_app.h"
#include "agent/ui/prompt_dlg.h"
#include "agent/ui/tray_icons.h"
#include "agent_fixture.h"
#include "gui_test_environment.h"

extern char** environ;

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

TEST_F(AgentWindows, TheProgramRunsOnADesktopWithoutATray) {
  // The real program under this display: no tray, no status notifier host; it keeps
  // running and listening until it is told to quit.
  const std::string run = dir_ + "run";
  ASSERT_TRUE(MakeDirs(run, 0700));
  ::chmod(run.c_str(), 0700);
  const std::string err = dir_ + "agent-stderr";
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    if (v.rfind("XDG_RUNTIME_DIR=", 0) != 0 && v.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) != 0) env.push_back(v);
  }
  env.push_back("XDG_RUNTIME_DIR=" + run);
  env.push_back("XDG_DATA_HOME=" + dir_ + "share");
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = CV_AGENT_BINARY, arg = "noDoYou";
  char* argv[] = {program.data(), arg.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  const std::string saved = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
  ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  const std::string socket = EndpointSocketPath(kAgentEndpoint);
  if (saved.empty()) ::unsetenv("XDG_RUNTIME_DIR"); else ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  bool listens = false;
  for (int i = 0; i < 400 && !listens; ++i) {
    listens = EndpointAnswers(socket);
    if (!listens) std::this_thread::sleep_for(25ms);
  }
  EXPECT_TRUE(listens);
  ChannelMessage quit;
  quit.kind = ChannelKind::kQuit;
  EXPECT_TRUE(PostChannelMessage(socket, quit));
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string log = ReadWholeFile(err).value_or("");
  EXPECT_NE(log.find("no tray"), std::string::npos) << log;
  EXPECT_EQ(log.find("without a display"), std::string::npos) << log;
}

}  // namespace
}  // namespace cv
