// The article pane against heavy and hostile pages, in the real web view (Xvfb):
// local files a page asks for (devices, other folders, a link out of the article's
// folder), a page over the size the pane shows whole, a web process that ends, a new
// article while the old page still holds the engine up, links of every kind and
// length, and the page's names against the pane's own scripts.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <set>

#include "article_pane_window.h"
#include "child_processes.h"
#include "panes/article_page.h"
#include "platform/folders.h"

namespace cv {
namespace {

using test::WaitFor;

class HostilePane : public test::ArticlePaneWindow {
 protected:
  void TearDown() override {
    for (const std::string& link : links_) ::unlink(link.c_str());
    test::ArticlePaneWindow::TearDown();
  }
  void ShowPage(const std::string& page) {
    list_.rows.clear();
    AddRow(page);
    ShowAndWait();
  }
  std::vector<std::string> links_;
};

// Every local file a page asks for but its own: devices, a file of another folder,
// and links in the article's own folder that lead out of it, as picture, style sheet,
// font, frame, object and media. None is ever opened by the engine.
TEST_F(HostilePane, LoadsNoDeviceNoOtherFolderAndNoLinkOutOfTheArticlesFolder) {
  const std::string outside = dir_ + "fuori/";
  ::mkdir(outside.c_str(), 0700);
  const std::string secret = outside + "segreto.css";
  std::ofstream(secret) << "p { color: red }";
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, secret.c_str(), IN_OPEN), 0);
  // Links in the folder the article's page is written to, one by a name the program
  // never gives, one under the form of its own names.
  const std::string folder = PrivateTempFolder();
  for (const std::string& name : {std::string("fuori.css"), std::string("CVT-fuori.css")}) {
    links_.push_back(folder + name);
    ASSERT_EQ(::symlink(secret.c_str(), links_.back().c_str()), 0);
  }
  links_.push_back(folder + "zero.png");
  ASSERT_EQ(::symlink("/dev/zero", links_.back().c_str()), 0);

  std::string page = "<html><head><title>t</title>";
  for (const std::string& file : std::vector<std::string>{"file:///dev/zero", "file:///dev/urandom", "file:///etc/passwd",
                                  "file://" + secret, "fuori.css", "CVT-fuori.css", "zero.png"}) {
    page += "<link rel=stylesheet href=\"" + file + "\"><style>@font-face{font-family:F" +
            std::to_string(page.size()) + ";src:url(" + file + ")} @import url(" + file + ");</style>";
  }
  page += "</head><body><p style=\"font-family:F1\">Articolo</p>";
  for (const std::string& file : std::vector<std::string>{"file:///dev/zero", "file:///dev/urandom", "file:///etc/passwd",
                                  "file://" + secret, "fuori.css", "zero.png"}) {
    page += "<img src=\"" + file + "\"><iframe src=\"" + file + "\"></iframe><object data=\"" + file +
            "\"></object><video src=\"" + file + "\" preload=auto></video>";
  }
  page += "<div style=\"background:url(file:///dev/zero)\">x</div></body></html>";
  // The engine's processes keep a source of random numbers of their own open, and one
  // may start while the page loads (on a loaded machine, later than usual): what a
  // process held before the page is its own, and a process started since may hold its
  // own random source; nothing more of a device or of another folder is open at any
  // moment the page is read. The page's files are read by the engine's network
  // process; a page-drawing process opens random sources of its own whenever its
  // libraries want one (seen on a loaded machine: a fourth one during the page), so
  // there only the devices no library of its own opens are counted.
  const auto before = test::FilesOfEachChild();
  ShowPage(page);

  // A device stays open while the engine reads it.
  const auto drawsPages = [](const std::string& pid) {
    std::ifstream comm("/proc/" + pid + "/comm");
    std::string name;
    std::getline(comm, name);
    return name.rfind("WebKitWebProces", 0) == 0;
  };
  const auto allowed = [&](const std::string& pid, const char* file) -> size_t {
    const bool random = std::string(file) == "/dev/urandom";
    if (random && drawsPages(pid)) return SIZE_MAX;
    const auto known = before.find(pid);
    if (known != before.end()) return known->second.count(file);
    return random ? 1 : 0;
  };
  for (int i = 0; i < 20; ++i) {
    for (const auto& [pid, held] : test::FilesOfEachChild())
      for (const char* file : {"/dev/zero", "/dev/urandom", "/etc/passwd"})
        EXPECT_LE(held.count(file), allowed(pid, file)) << file << " in process " << pid;
    test::PumpEvents(100);
  }
  char events[4096];
  EXPECT_LT(::read(watch, events, sizeof events), 0) << "the file behind a link was opened";
  ::close(watch);
  EXPECT_EQ(pane_->LoadedAddress(), pane_->ExpectedAddress());
  EXPECT_NE(Body().find("Articolo"), std::string::npos);
}

// A page over the size the pane shows whole is shown cut, with a notice that says so,
// and is never written back into the article.
TEST_F(HostilePane, AnArticleOverTheSizeLimitIsShownCutWithANotice) {
  std::string page = "<html><head><title>Lungo</title></head><body><p>Inizio dell'articolo</p>";
  while (page.size() < kMaxShownPage + (1u << 20)) page += "<p>Un paragrafo dopo l'altro, sempre uguale.</p>\n";
  page += "<p>Fine dell'articolo</p></body></html>";
  ShowPage(page);
  struct stat st {};
  ASSERT_EQ(::stat(showing_.tempPage.c_str(), &st), 0);
  EXPECT_LT(static_cast<size_t>(st.st_size), kMaxShownPage + 4096);
  const std::string body = Body();
  EXPECT_NE(body.find(kPageCutNoticeId), std::string::npos);
  EXPECT_NE(body.find("troppo grande"), std::string::npos);
  EXPECT_NE(body.find("Inizio dell'articolo"), std::string::npos);
  EXPECT_EQ(body.find("Fine dell'articolo"), std::string::npos);
  EXPECT_FALSE(pane_->State().wholeStoredPage);
  test::SaveScreenshot(frame_, "article_pane_cut_page");
  // The editor's text would replace the whole article with what is shown of it: it is
  // refused with a word, and the stored article stays whole.
  test::FakeEditor editor;
  editor.answer = "<p>Testo riscritto</p>";
  SetArticleEditor(&editor);
  services_.messages.clear();
  pane_->OnArticleButton(CNDescView::kIdConvert);
  ASSERT_TRUE(WaitFor([&] { return !pane_->Busy(); }));
  SetArticleEditor(nullptr);
  EXPECT_TRUE(editor.rtf.empty()) << "the editor was given the cut page";
  ASSERT_EQ(services_.messages.size(), 1u);
  EXPECT_NE(services_.messages[0].find("quindi non pu"), std::string::npos) << services_.messages[0];
  EXPECT_EQ(StoredText(list_.rows[0].recno), page);
}

// When the web process ends the pane says so in its place, shows no article any more,
// and the next article shows normally in a new process.
TEST_F(HostilePane, WhenTheWebProcessEndsThePaneSaysSoAndTheNextArticleShows) {
  ShowPage("<p>Primo articolo</p>");
  webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(pane_->Browser()->GetNativeBackend()));
  ASSERT_TRUE(WaitFor([&] { return Body().find("interrotta") != std::string::npos; }));
  EXPECT_FALSE(pane_->HighlightButton()->IsEnabled());
  test::SaveScreenshot(frame_, "article_pane_view_ended");
  // The same row chosen again (the list still counts it as shown) shows it again.
  ASSERT_EQ(list_.shownRow, 0);
  ASSERT_TRUE(showing_.Show(0, false, nullptr, list_, pane_, nullptr));
  ASSERT_TRUE(WaitFor([&] { return Body().find("Primo articolo") != std::string::npos; }));
  list_.rows.clear();
  AddRow("<p>Secondo articolo</p>");
  ShowAndWait();
  EXPECT_NE(Body().find("Secondo articolo"), std::string::npos);
  EXPECT_TRUE(pane_->HighlightButton()->IsEnabled());
}

// A page that holds the engine up for long (style rules that every element matches the
// slow way), then a light one: the old page's load is stopped and the new page shows.
TEST_F(HostilePane, ANewArticleStopsTheLoadOfThePageBefore) {
  std::string heavy = "<html><head><style>";
  for (int i = 0; i < 200; ++i)
    heavy += "div:has(~ div ~ div ~ p.x" + std::to_string(i) + ") { color: #" + std::to_string(100000 + i) + " }\n";
  heavy += "</style></head><body>";
  while (heavy.size() < kMaxShownPage - 100000) heavy += "<div>testo pesante</div>";
  heavy += "<p>Fine</p></body></html>";
  const long heavyRow = AddRow(heavy);
  (void)heavyRow;
  AddRow("<p>Articolo leggero</p>");
  std::vector<std::string> loaded;
  pane_->Browser()->Bind(wxEVT_WEBVIEW_LOADED, [&](wxWebViewEvent& e) {
    loaded.push_back(e.GetURL().utf8_string());
    e.Skip();
  });
  list_.shownRow = -1;
  ASSERT_TRUE(showing_.Show(0, false, nullptr, list_, pane_, nullptr));
  const std::string heavyAddress = pane_->ExpectedAddress();
  test::PumpEvents(1500);
  ASSERT_TRUE(showing_.Show(1, false, nullptr, list_, pane_, nullptr));
  ASSERT_TRUE(WaitFor([&] { return pane_->LoadedAddress() == pane_->ExpectedAddress(); }, 60));
  test::PumpEvents(500);
  for (const std::string& address : loaded) EXPECT_NE(address, heavyAddress) << "the heavy page finished its load";
  EXPECT_NE(Body().find("Articolo leggero"), std::string::npos);
}

std::string Box(const std::string& open, int top, const std::string& text, const std::string& close) {
  return open + "<rect x=0 y=" + std::to_string(top) + " width=400 height=60 fill=#ddd></rect><text x=10 y=" +
         std::to_string(top + 40) + " font-size=30>" + text + "</text>" + close;
}

// Every click on a web link opens it in the desktop's browser once, whatever its markup:
// SVG links by href and by xlink:href aimed at a new window, links aimed at one by
// the page's base on a page whose names shadow the document's and the forms' members,
// a middle click and a click with Ctrl.
TEST_F(HostilePane, EveryClickOnAWebLinkOpensItInTheDesktopBrowser) {
  test::FakeDesktopBrowser opener(dir_);
  const std::string s = "http://127.0.0.1:9/";
  ShowPage("<html><head><base target=_blank></head><body style=\"margin:0\">"
           "<form name=querySelector><input name=closest><input name=getAttribute></form>"
           "<img name=body><embed name=addEventListener><iframe name=webkit></iframe>"
           "<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=420 height=140 "
           "style=\"position:absolute;left:0;top:0\">" +
           Box("<a href=\"" + s + "svg\" target=_blank>", 0, "SVG href", "</a>") +
           Box("<a xlink:href=\"" + s + "xlink\" target=_blank>", 70, "SVG xlink", "</a>") + "</svg>" +
           "<a href=\"" + s + "base\" style=\"position:absolute;left:0;top:150px;font-size:30px\">Base</a>"
           "<a href=\"" + s + "middle\" target=_self style=\"position:absolute;left:0;top:210px;font-size:30px\">"
           "Centrale</a><a href=\"" + s + "ctrl\" target=_self "
           "style=\"position:absolute;left:0;top:270px;font-size:30px\">Ctrl</a></body></html>");
  ClickAt(wxPoint(60, 30));
  ClickAt(wxPoint(60, 100));
  ClickAt(wxPoint(30, 165));
  ClickAt(wxPoint(30, 225), wxMOUSE_BTN_MIDDLE);
  {
    wxUIActionSimulator sim;
    sim.KeyDown(WXK_CONTROL);
    test::PumpEvents(100);
    ClickAt(wxPoint(30, 285));
    sim.KeyUp(WXK_CONTROL);
    test::PumpEvents(100);
  }
  const std::string expected = s + "svg\n" + s + "xlink\n" + s + "base\n" + s + "middle\n" + s + "ctrl\n";
  EXPECT_TRUE(WaitFor([&] { return opener.Opened() == expected; }, 10)) << opener.Opened();
  test::PumpEvents(500);
  EXPECT_EQ(opener.Opened(), expected);
  EXPECT_TRUE(pane_->HighlightButton()->IsEnabled());
}

// A link longer than the desktop's browser is handed is refused with a message, in
// place or aimed at a new window; nothing is started.
TEST_F(HostilePane, AVeryLongLinkIsRefusedWithAMessage) {
  test::FakeDesktopBrowser opener(dir_);
  const std::string longLink = "http://127.0.0.1:9/?" + std::string(200 << 10, 'a');
  const std::string longerLink = "http://127.0.0.1:9/?" + std::string(1500 << 10, 'b');
  ShowPage("<a href=\"" + longLink + "\" style=\"position:absolute;top:10px;font-size:30px\">Lungo</a>"
           "<a href=\"" + longerLink + "\" target=_blank style=\"position:absolute;top:100px;font-size:30px\">"
           "Lunghissimo</a>");
  ClickAt(wxPoint(30, 25));
  ClickAt(wxPoint(30, 115));
  ASSERT_TRUE(WaitFor([&] { return services_.messages.size() >= 2; }, 10))
      << services_.messages.size() << " " << opener.Opened().size() << " "
      << (services_.messages.empty() ? std::string() : services_.messages[0]);
  test::PumpEvents(300);
  ASSERT_EQ(services_.messages.size(), 2u);
  for (const std::string& m : services_.messages) EXPECT_NE(m.find("troppo lungo"), std::string::npos) << m;
  EXPECT_NE(services_.messages[0].find(std::to_string(longLink.size())), std::string::npos);
  EXPECT_EQ(opener.Opened(), "");
}

// The pane's quiet-page script is not put where the page has a head tag in a text box.
TEST_F(HostilePane, TheQuietPageScriptNeverShowsAsText) {
  ShowPage("<textarea rows=4 cols=40><head></textarea><p>Testo</p>");
  const std::string body = Body();
  EXPECT_NE(body.find("Testo"), std::string::npos);
  EXPECT_EQ(body.find("errorHandler"), std::string::npos) << body;
}

// Elements named like the members the mark script uses leave it working: keyword
// marks go in, inside a form whose fields shadow the form's own members.
TEST_F(HostilePane, ThePagesNamesAreNotTakenForThePlatformsByTheMarkScript) {
  ShowPage("<form name=body><input name=parentNode><input name=nodeName><p>La borsa di Roma</p></form>"
           "<img name=createTreeWalker><img name=getElementsByTagName><p>Roma e Milano</p>");
  MarksResult result;
  bool done = false;
  pane_->BrowserGlue().RunMarks("highlightKeywords", "{\"terms\":[\"roma\"],\"style\":\"color:red\"}",
                                [&](const MarksResult& r) {
                                  result = r;
                                  done = true;
                                });
  ASSERT_TRUE(WaitFor([&] { return done; }, 20));
  EXPECT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.marks, 2);
}

}  // namespace
}  // namespace cv
