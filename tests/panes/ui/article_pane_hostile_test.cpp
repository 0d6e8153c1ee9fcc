// The article pane against heavy and hostile pages, in the real web view (Xvfb):
// local files a page asks for (devices, other folders, a link out of the article's
// folder), a page over the size the pane shows whole, a web process that ends, a new
// article while the old page still holds the engine up, links of every kind and
// length, and the page's names against the pane's own scripts.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <wx/uiaction.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "../../tools/waiting_fifo_writer.h"
#include "article_pane_window.h"
#include "child_processes.h"
#include "panes/article_page.h"
#include "panes/link_policy.h"
#include "panes/show_article.h"
#include "platform/base64.h"
#include "platform/folders.h"
#include "platform/log.h"
#include "panes/web_processes.h"
#include "weighty_pages.h"

namespace cv {
namespace {

using test::ArticleColour;
using test::Hex;
using test::Near;
using test::ScreenPixel;
using test::WaitFor;

// The web engine's processes together, resident, in kilobytes; `each` gets the highest
// seen of each process.
long WebProcessesKb(std::map<std::string, long>* each = nullptr) {
  long total = 0;
  for (const std::string& pid : test::ChildProcesses()) {
    const long kb = test::ResidentKb(pid);
    total += kb;
    if (each) (*each)[pid] = std::max((*each)[pid], kb);
  }
  return total;
}

std::string EachProcess(const std::map<std::string, long>& each) {
  std::string text;
  for (const auto& [pid, kb] : each) {
    std::ifstream stat("/proc/" + pid + "/comm");
    std::string name;
    std::getline(stat, name);
    text += pid + " " + name + " " + std::to_string(kb / 1024) + " MB; ";
  }
  return text;
}

// The bound the web engine's processes together stay within, whatever the page.
constexpr long kWebProcessesBoundKb = 800L * 1024;

// Pumps events for `ms` while sampling the web engine's processes every 200 ms; the
// highest sum seen goes into `peakKb`. Stops early when `done` holds, or when the
// processes pass twice the bound (the machine is not to be taken down).
void SampleWhile(int ms, long& peakKb, const std::function<bool()>& done = {},
                 std::map<std::string, long>* each = nullptr) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    peakKb = std::max(peakKb, WebProcessesKb(each));
    if (peakKb > 2 * kWebProcessesBoundKb || (done && done())) return;
    test::PumpEvents(200);
  }
}

// Whether what the screen shows of `window` comes to rest: two grabs a second apart
// are the same, within 30 s.
bool StandsStill(wxWindow* window) {
  const auto grab = [&] {
    const wxRect area = window->GetScreenRect();
    GdkPixbuf* shot =
        gdk_pixbuf_get_from_window(gdk_get_default_root_window(), area.x, area.y, area.width, area.height);
    std::string bytes;
    if (shot) {
      bytes.assign(reinterpret_cast<const char*>(gdk_pixbuf_get_pixels(shot)),
                   static_cast<size_t>(gdk_pixbuf_get_rowstride(shot)) * gdk_pixbuf_get_height(shot));
      g_object_unref(shot);
    }
    return bytes;
  };
  std::string before = grab();
  return WaitFor(
      [&] {
        test::PumpEvents(1000);
        const std::string after = grab();
        const bool same = after == before && !after.empty();
        before = after;
        return same;
      },
      30);
}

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
  // The engine's processes are up first (a plain article shown): what each opens as it
  // starts is its own, not the page's.
  ShowPage("<html><body><p>Prima</p></body></html>");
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

// Files of the pane's own folders under the names its pages' files have, but FIFOs
// without a writer and symbolic links to devices and out of the folder: in the
// temporary folder as a style sheet, picture, font, film and SVG picture of the page,
// in the home page's folder as a style sheet and a picture. The pane shows the page
// that asks for them; nobody waits on a FIFO, and nothing behind a link is opened.
TEST_F(HostilePane, AFifoOrALinkNamedAsThePagesOwnFilesIsNeverOpened) {
  const std::string outside = dir_ + "fuori/";
  ::mkdir(outside.c_str(), 0700);
  const std::string secret = outside + "segreto.svg";
  std::ofstream(secret) << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"9\" height=\"9\"/>";
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, secret.c_str(), IN_OPEN), 0);
  const LocalFileAreas areas = ProgramFileAreas();
  std::filesystem::create_directories(areas.homeFolder);
  struct Trap {
    std::string folder, name;
    const char* target;  // nullptr: a FIFO
  };
  const std::vector<Trap> traps = {{areas.tempFolder, "CVT90001.css", nullptr},
                                   {areas.tempFolder, "CVT90002.png", "/dev/zero"},
                                   {areas.tempFolder, "CVT90003.woff", "/dev/urandom"},
                                   {areas.tempFolder, "CVT90004.mp4", nullptr},
                                   {areas.tempFolder, "CVT90005.svg", secret.c_str()},
                                   {areas.homeFolder, "trappola.css", nullptr},
                                   {areas.homeFolder, "zero.png", "/dev/zero"}};
  std::string head, body;
  for (const Trap& trap : traps) {
    const std::string path = trap.folder + trap.name;
    links_.push_back(path);
    if (trap.target) ASSERT_EQ(::symlink(trap.target, path.c_str()), 0) << path;
    else ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
    const std::string address = trap.folder == areas.tempFolder ? trap.name : PageAddress(path);
    const std::string kind = trap.name.substr(trap.name.rfind('.') + 1);
    if (kind == "css") head += "<link rel=stylesheet href=\"" + address + "\">";
    else if (kind == "woff") head += "<style>@font-face{font-family:Trap;src:url(" + address + ")}</style>";
    else if (kind == "mp4") body += "<video src=\"" + address + "\" preload=auto></video>";
    else body += "<img src=\"" + address + "\">";
  }
  ShowPage("<html><head><title>t</title>" + head + "</head><body><p style=\"font-family:Trap\">Articolo</p>" + body +
           "</body></html>");
  EXPECT_NE(Body().find("Articolo"), std::string::npos);
  test::PumpEvents(1000);
  // A reader that waits on a FIFO lets a writer in; with none, no writer opens it.
  for (const Trap& trap : traps) {
    if (trap.target) continue;
    const std::string path = trap.folder + trap.name;
    const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    const int why = errno;
    EXPECT_LT(writer, 0) << "a reader waits on " << path;
    if (writer >= 0) ::close(writer);
    else EXPECT_EQ(why, ENXIO) << path;
  }
  char events[4096];
  EXPECT_LT(::read(watch, events, sizeof events), 0) << "the file behind a link was opened";
  ::close(watch);
}

// Pages over what the pane shows whole, by their size (2 MB of paragraphs) or by the
// elements the engine would lay out (a million short paragraphs, cut at the size: 1.1
// GB in the engine): each is shown cut, with a notice that says so, the engine within
// its bound in memory, and is never written back into the article.
TEST_F(HostilePane, AnArticleOverTheSizeLimitIsShownCutWithANotice) {
  std::string paragraphs = "<html><head><title>Lungo</title></head><body><p>Inizio dell'articolo</p>";
  while (paragraphs.size() < kMaxShownPage + (1u << 20))
    paragraphs += "<p>Un paragrafo dopo l'altro, sempre uguale.</p>\n";
  paragraphs += "<p>Fine dell'articolo</p></body></html>";
  std::string dense = "<html><head><title>Fitto</title></head><body><p>Inizio dell'articolo</p>";
  for (int i = 0; i < 1000000; ++i) dense += "<p>" + std::to_string(i) + "</p>";
  dense += "<p>Fine dell'articolo</p></body></html>";
  for (const std::string* page : {&paragraphs, &dense}) {
    SCOPED_TRACE(page == &dense ? "a million paragraphs" : "2 MB of paragraphs");
    list_.rows.clear();
    AddRow(*page);
    list_.shownRow = -1;
    ASSERT_TRUE(showing_.Show(0, false, nullptr, list_, pane_, nullptr));
    long peakKb = 0;
    std::map<std::string, long> each;
    SampleWhile(120000, peakKb, [&] { return pane_->LoadedAddress() == pane_->ExpectedAddress() && pane_->PageDrawn(); },
                &each);
    ASSERT_TRUE(pane_->PageDrawn());
    EXPECT_LE(peakKb, kWebProcessesBoundKb) << EachProcess(each);
    struct stat st {};
    ASSERT_EQ(::stat(showing_.tempPage.c_str(), &st), 0);
    EXPECT_LT(static_cast<size_t>(st.st_size), kMaxShownPage + 4096);
    const std::string body = Body();
    EXPECT_EQ(body.find("interrotta"), std::string::npos) << "the article was given up";
    EXPECT_NE(pane_->CutNotice().utf8_string().find("troppo grande"), std::string::npos) << pane_->CutNotice();
    EXPECT_NE(body.find("Inizio dell'articolo"), std::string::npos);
    EXPECT_EQ(body.find("Fine dell'articolo"), std::string::npos);
    EXPECT_FALSE(pane_->State().wholeStoredPage);
    std::printf("web processes at most %ld MB\n", peakKb / 1024);
  }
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
  EXPECT_EQ(StoredText(list_.rows[0].recno), dense);
}

// An article whose text is one long element (one paragraph or one preformatted block of
// 3.8 MB, a text area of 2.3 MB) is cut inside that text, not back to its last whole
// tag: its first 2 MB are shown, and the pane's notice says so.
TEST_F(HostilePane, AnArticleOfOneLongElementShowsItsTextUpToTheLimit) {
  const struct {
    const char* name;
    std::string open, close;
    size_t size;
  } cases[] = {
      {"one paragraph", "<p>", "</p>", 3800u << 10},
      {"one preformatted block", "<pre>", "</pre>", 3800u << 10},
      {"one text area", "<textarea rows=30 cols=80>", "</textarea>", 2300u << 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string page = "<html><head><title>Lungo</title></head><body><h1>Titolo</h1>" + c.open + "Inizio del testo. ";
    while (page.size() < c.size) page += "Una frase dopo l'altra, sempre della stessa notizia. ";
    ShowPage(page + "Fine del testo." + c.close + "</body></html>");
    struct stat st {};
    ASSERT_EQ(::stat(showing_.tempPage.c_str(), &st), 0);
    EXPECT_GT(static_cast<size_t>(st.st_size), kMaxShownPage - 4096) << "the text was cut away";
    const std::string body = Body();
    EXPECT_NE(body.find("Inizio del testo. Una frase dopo l'altra"), std::string::npos) << body.substr(0, 300);
    EXPECT_EQ(body.find("Fine del testo."), std::string::npos);
    const std::string notice = pane_->CutNotice().utf8_string();
    EXPECT_NE(notice.find(" " + std::to_string(pane_->State().shownBytes / 1024) + " KB"), std::string::npos) << notice;
    EXPECT_GE(pane_->State().shownBytes, kMaxShownPage - 64);
  }
}

// An article whose limit falls inside an attribute value that runs on for megabytes (a
// heading, a paragraph, then a division whose title never ends) shows the heading and
// the paragraph, and the pane's notice names the bytes shown, not "0 KB".
TEST_F(HostilePane, ACutThatFallsEarlyShowsWhatComesBeforeAndTheNoticeNamesItsBytes) {
  std::string page = "<html><head><title>Lungo</title></head><body><h1>Titolo</h1><p>prima</p><div title=\"";
  while (page.size() < (2600u << 10)) page += "parole della notizia ";
  ShowPage(page + "\">dopo</div></body></html>");
  const std::string body = Body();
  EXPECT_NE(body.find("Titolo"), std::string::npos) << body.substr(0, 300);
  EXPECT_NE(body.find("prima"), std::string::npos) << body.substr(0, 300);
  EXPECT_EQ(body.find("dopo"), std::string::npos);
  const std::string notice = pane_->CutNotice().utf8_string();
  const size_t shown = pane_->State().shownBytes;
  EXPECT_GT(shown, 0u);
  EXPECT_NE(notice.find("primi " + std::to_string(shown) + " byte."), std::string::npos) << notice;
  EXPECT_EQ(notice.find(" 0 KB"), std::string::npos) << notice;
  test::SaveScreenshot(frame_, "article_pane_cut_early");
}

// Articles whose weight lies before their text, as a user meets them: a head of 4.6 MB
// of style, and a division whose title runs on for 5 MB before it ends. Each shows its
// thirty paragraphs in the pane, and the notice beside names what is shown, a few
// kilobytes, never the 2048 KB of the size over an empty page.
TEST_F(HostilePane, APageWhoseWeightLiesBeforeItsTextShowsTheTextBesideATrueNotice) {
  const std::string paragraphs = test::ThirtyParagraphs();
  const struct {
    const char* name;
    std::string page;
  } cases[] = {
      {"head", "<html><head><title>Stile</title>" + test::MegabytesOfStyle() + "</head><body>" + paragraphs +
                   "</body></html>"},
      {"attribute", "<html><body><div title=\"" + test::MegabytesOfWords() + "\">" + paragraphs + "</div></body></html>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShowPage(c.page);
    const std::string body = Body();
    for (int n = 1; n <= 30; ++n)
      EXPECT_NE(body.find(test::ParagraphText(n)), std::string::npos) << n << ": " << body.substr(0, 300);
    const std::string notice = pane_->CutNotice().utf8_string();
    const size_t shown = pane_->State().shownBytes;
    EXPECT_GT(shown, 0u);
    EXPECT_LT(shown, 64u << 10) << notice;
    EXPECT_NE(notice.find(shown < 1024 ? "primi " + std::to_string(shown) + " byte."
                                       : "primi " + std::to_string(shown / 1024) + " KB."),
              std::string::npos)
        << notice;
    test::SaveScreenshot(frame_, std::string("article_pane_weight_before_text_") + c.name);
  }
}

// A page read only up to the size shown whole whose limit falls inside a tag (a
// picture's address) is cut before that tag, not inside it, after the last paragraph
// whole; and the pane's notice says how much of it is shown.
TEST_F(HostilePane, APageCutAtTheSizeLimitEndsBeforeTheTagTheLimitFallsInWithTheNoticeBeside) {
  std::string page = "<html><head><title>Lungo</title></head><body>";
  int paragraphs = 0;
  // Paragraphs long enough that the size, not the count of elements, is the limit met.
  const std::string sentence = " Un paragrafo dopo l'altro, sempre uguale, con le parole che servono a riempire la riga.";
  while (page.size() < kMaxShownPage - 3000) page += "<p>" + std::to_string(++paragraphs) + sentence + "</p>";
  ASSERT_LT(static_cast<size_t>(paragraphs), kMaxShownElements);
  page += "<img alt=Foto src=\"data:image/png;base64," + std::string(100000, 'A') + "\"><p>Dopo la foto</p>";
  while (page.size() < kMaxShownPage + (1u << 20)) page += "<p>0</p>";
  page += "</body></html>";
  ShowPage(page);
  std::ifstream file(showing_.tempPage, std::ios::binary);
  const std::string shown((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::string last = "<p>" + std::to_string(paragraphs) + sentence + "</p>";
  const size_t lastAt = shown.rfind(last);
  ASSERT_NE(lastAt, std::string::npos);
  EXPECT_EQ(shown.find("<p>", lastAt + 1), std::string::npos) << "a paragraph after the cut";
  EXPECT_EQ(shown.find("data:image"), std::string::npos);
  EXPECT_EQ(shown.find("<img"), std::string::npos);
  const std::string body = Body();
  ASSERT_NE(body.find(last), std::string::npos) << body.substr(body.size() > 600 ? body.size() - 600 : 0);
  const std::string notice = pane_->CutNotice().utf8_string();
  EXPECT_NE(notice.find("troppo grande"), std::string::npos) << notice;
  EXPECT_NE(notice.find(" " + std::to_string(page.substr(0, page.find("<img")).size() / 1024) + " KB"),
            std::string::npos)
      << notice;
}

// When the web process ends the pane says so in its place, shows no article any more,
// and the next article shows normally in a new process.
TEST_F(HostilePane, WhenTheWebProcessEndsThePaneSaysSoAndTheNextArticleShows) {
  ShowPage("<p>Primo articolo</p>");
  webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(pane_->Browser()->GetNativeBackend()));
  ASSERT_TRUE(WaitFor([&] { return PolledBody().find("interrotta") != std::string::npos; }));
  EXPECT_FALSE(pane_->HighlightButton()->IsEnabled());
  test::SaveScreenshot(frame_, "article_pane_view_ended");
  // The same row chosen again (the list still counts it as shown) shows it again.
  ASSERT_EQ(list_.shownRow, 0);
  ASSERT_TRUE(showing_.Show(0, false, nullptr, list_, pane_, nullptr));
  ASSERT_TRUE(WaitFor([&] { return PolledBody().find("Primo articolo") != std::string::npos; }));
  list_.rows.clear();
  AddRow("<p>Secondo articolo</p>");
  ShowAndWait();
  EXPECT_NE(Body().find("Secondo articolo"), std::string::npos);
  EXPECT_TRUE(pane_->HighlightButton()->IsEnabled());
}

// A web process slow to start, or slow to go on with the next page (a busy machine:
// here it is stopped for three seconds as soon as it has a page to show) is never
// ended: each article shows once the process goes on, and the log says nothing.
TEST_F(HostilePane, AWebProcessSlowToStartOrToGoOnIsNeverEnded) {
  std::vector<std::string> log;
  const auto previous = SetLogSink([&](const std::string& line) { log.push_back(line); });
  list_.rows.clear();
  AddRow("<p>Primo articolo</p>");
  AddRow("<p>Secondo articolo</p>");
  for (int row : {0, 1}) {
    SCOPED_TRACE(row);
    list_.shownRow = -1;
    ASSERT_TRUE(showing_.Show(row, false, nullptr, list_, pane_, nullptr));
    const std::vector<pid_t> stopped = ChildProcessesNamed(kPageProcessName);
    ASSERT_FALSE(stopped.empty());
    for (pid_t pid : stopped) ::kill(pid, SIGSTOP);
    test::PumpEvents(3000);
    for (pid_t pid : stopped) ::kill(pid, SIGCONT);
    const std::string text = row == 0 ? "Primo articolo" : "Secondo articolo";
    EXPECT_TRUE(WaitFor([&] { return pane_->PageDrawn() && PolledBody().find(text) != std::string::npos; }));
  }
  SetLogSink(previous);
  std::string said;
  for (const std::string& line : log) said += line + "\n";
  EXPECT_EQ(said, "");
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
  // The view reports the end of every load, a cancelled one too: its end follows the
  // error "Load request cancelled" at the same address. A stopped load is what the
  // test asks for; a load that ends without that error has run to its end.
  std::vector<std::pair<bool, std::string>> events;  // (an end, not an error; address)
  pane_->Browser()->Bind(wxEVT_WEBVIEW_LOADED, [&](wxWebViewEvent& e) {
    events.emplace_back(true, e.GetURL().utf8_string());
    e.Skip();
  });
  pane_->Browser()->Bind(wxEVT_WEBVIEW_ERROR, [&](wxWebViewEvent& e) {
    events.emplace_back(false, e.GetURL().utf8_string());
    e.Skip();
  });
  list_.shownRow = -1;
  ASSERT_TRUE(showing_.Show(0, false, nullptr, list_, pane_, nullptr));
  const std::string heavyAddress = pane_->ExpectedAddress();
  test::PumpEvents(1500);
  ASSERT_TRUE(showing_.Show(1, false, nullptr, list_, pane_, nullptr));
  ASSERT_TRUE(WaitFor([&] { return pane_->LoadedAddress() == pane_->ExpectedAddress(); }, 60));
  test::PumpEvents(500);
  for (size_t i = 0; i < events.size(); ++i) {
    if (!events[i].first || events[i].second != heavyAddress) continue;
    const bool cancelled = i > 0 && !events[i - 1].first && events[i - 1].second == heavyAddress;
    EXPECT_TRUE(cancelled) << "the heavy page finished its load";
  }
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

// Links that a page puts into shadow roots of its markup (open and closed), one aimed at
// a new window, one under a base that aims it there, an SVG one: each click opens its
// address in the desktop's browser, once.
TEST_F(HostilePane, LinksOfTheShadowRootsOfAPageOpenInTheDesktopBrowser) {
  test::FakeDesktopBrowser opener(dir_);
  const std::string s = "http://127.0.0.1:9/";
  ShowPage("<html><body style=\"margin:0\">"
           "<div style=\"position:absolute;left:0;top:0\"><template shadowrootmode=open><a href=\"" + s +
           "aperto\" target=_blank style=\"font-size:30px\">Aperto</a></template></div>"
           "<div style=\"position:absolute;left:0;top:70px\"><template shadowrootmode=closed><base target=_blank>"
           "<a href=\"" + s + "base\" style=\"font-size:30px\">Base</a></template></div>"
           "<div style=\"position:absolute;left:0;top:140px\"><template shadowrootmode=open>"
           "<svg width=420 height=60>" + Box("<a href=\"" + s + "svg\" target=_blank>", 0, "SVG", "</a>") +
           "</svg></template></div></body></html>");
  ClickAt(wxPoint(30, 20));
  ClickAt(wxPoint(30, 90));
  ClickAt(wxPoint(60, 170));
  const std::string expected = s + "aperto\n" + s + "base\n" + s + "svg\n";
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


// Two articles whose pages look the same pixel for pixel (the same text taken from two
// sources): the second shows as soon as it is drawn, not held up to the pane's bound
// and given up, though the view's frame never changes between the two.
TEST_F(HostilePane, AnArticleThatLooksLikeThePageBeforeShowsWithoutWaitingForTheBound) {
  const std::string page = "<html><body style=\"margin:0;background:#fff\"><p style=\"margin:20px\">La stessa "
                           "notizia, da due fonti</p></body></html>";
  AddRow(page);
  AddRow(page);
  AddRow(page);
  for (int row = 0; row < 3; ++row) {
    const auto chosen = std::chrono::steady_clock::now();
    ShowAndWait(row);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - chosen).count();
    EXPECT_LT(seconds, ArticleBrowser::kShowBoundMs / 1000.0) << row;
    const std::string body = Body();
    EXPECT_NE(body.find("due fonti"), std::string::npos) << row << " " << body;
    EXPECT_EQ(body.find("interrotta"), std::string::npos) << row << " " << body;
  }
}

// A page filled with one colour; a heavy one holds nearly the size shown whole of
// styled boxes of that colour.
std::string ColourPage(uint32_t rgb, bool heavy, const std::string& style = "") {
  const std::string colour = "#" + Hex(rgb);
  std::string page = "<html><head><title>p</title><style>body{margin:0;background:" + colour + "}" + style +
                     "</style></head><body><div style=\"height:2000px;background:" + colour + "\">";
  if (heavy) {
    int n = 0;
    while (page.size() < kMaxShownPage - 4096)
      page += "<div style=\"float:left;width:" + std::to_string(20 + n++ % 30) +
              "px;height:9px;margin:1px;background:" + colour + ";border-radius:3px;box-shadow:0 0 3px " + colour +
              ";opacity:.99\"></div>";
  }
  return page + "</div></body></html>";
}

// After a heavy article the light ones that follow draw as fast as they do alone: the
// heavy row (nearly the size shown whole of styled boxes, matched by style rules the
// slow way) is left after three seconds, as a user stepping through the list leaves
// it, and each light page that follows is on the screen within 1.5 s of its choice (on
// a machine so busy that a light article after a light one takes longer, within 1.5 s
// more).
TEST_F(HostilePane, LightArticlesAfterAHeavyOneDrawAsFastAsAlone) {
  const std::vector<uint32_t> colours = {0x2E8B57, 0xB8860B, 0x4169E1, 0xC71585, 0x20B2AA};
  std::string rules;
  for (int i = 0; i < 200; ++i) rules += "div:has(~ div ~ div ~ p.x" + std::to_string(i) + ") { color: #123 }\n";
  list_.rows.clear();
  for (size_t i = 0; i < colours.size(); ++i)
    list_.rows.push_back(Row(AddArticle(ColourPage(colours[i], i == 1, i == 1 ? rules : ""))));
  ShowAndWait(0);
  const wxPoint middle = pane_->Browser()->GetScreenRect().GetTopLeft() + wxPoint(200, 200);
  // From the choice of a row until its own page is on the screen.
  const auto show = [&](int row) {
    const auto chosen = std::chrono::steady_clock::now();
    EXPECT_TRUE(showing_.Show(row, false, nullptr, list_, pane_, nullptr));
    EXPECT_TRUE(WaitFor([&] { return pane_->PageDrawn() && Near(ScreenPixel(middle), colours[row]); }, 60)) << row;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - chosen).count();
  };
  show(2);
  const double alone = show(3);
  ASSERT_TRUE(showing_.Show(1, false, nullptr, list_, pane_, nullptr));
  test::PumpEvents(3000);
  std::string seen;
  for (int light : {2, 3, 4}) {
    const double seconds = show(light);
    seen += " " + std::to_string(seconds).substr(0, 4) + " s";
    EXPECT_LE(seconds, std::max(1.5, alone + 1.5)) << "row " << light << " after the heavy one; alone " << alone << " s";
  }
  std::printf("a light article after a light one %.2f s; after the heavy one:%s\n", alone, seen.c_str());
  test::SaveScreenshot(frame_, "article_pane_after_a_heavy_page");
}

// Steps through a list of articles whose pages are each filled with a colour of their
// own, a heavy page (nearly the size shown whole, of styled boxes) every fifth row, as
// the arrow keys do: a second on a light page, three on a heavy one. Whenever the
// header names an article, the page drawn below it is that article's or none (the
// pane's wait for the page), never another's: at the moment the row is chosen, a
// second later, and every tenth of a second between.
TEST_F(HostilePane, TheHeaderAndThePageDrawnBelowItAreAlwaysOfTheSameArticle) {
  constexpr int kRows = 20;
  std::vector<uint32_t> colours;
  for (int i = 0; i < kRows; ++i) {
    colours.push_back(ArticleColour(i, kRows));
    for (int j = 0; j < i; ++j) ASSERT_FALSE(Near(colours[i], colours[j])) << i << " " << j;
  }
  const auto heavy = [](int i) { return i % 5 == 2; };
  for (int i = 0; i < kRows; ++i) {
    const long recno = AddArticle(ColourPage(colours[i], heavy(i)), "Articolo " + std::to_string(i));
    list_.rows.push_back(Row(recno));
  }
  ShowAndWait(kRows - 1);

  const wxRect area = pane_->Browser()->GetScreenRect();
  const std::vector<wxPoint> points = {area.GetTopLeft() + wxPoint(30, 30),
                                       area.GetTopLeft() + wxPoint(area.width / 2, area.height / 2),
                                       area.GetBottomRight() - wxPoint(30, 30)};
  std::vector<std::string> faults;
  long peakKb = 0;
  double slowestSeconds = 0;
  int unseen = 0;  // rows left before their page was drawn
  const auto look = [&](int row, const char* when) {
    const std::string header = pane_->TitleField()->GetValue().utf8_string();
    peakKb = std::max(peakKb, WebProcessesKb());
    bool own = false;
    for (const wxPoint& at : points) {
      const uint32_t pixel = ScreenPixel(at);
      for (int other = 0; other < kRows; ++other) {
        if (!Near(pixel, colours[other])) continue;
        if ("Articolo " + std::to_string(other) != header)
          faults.push_back("row " + std::to_string(row) + " " + when + ": header \"" + header + "\" over the page of " +
                           std::to_string(other));
        else own = true;
      }
    }
    return own;
  };
  for (int row = 0; row < kRows; ++row) {
    const auto chosen = std::chrono::steady_clock::now();
    ASSERT_TRUE(showing_.Show(row, false, nullptr, list_, pane_, nullptr));
    EXPECT_EQ(pane_->TitleField()->GetValue().utf8_string(), "Articolo " + std::to_string(row));
    test::PumpEvents(60);
    look(row, "as it is chosen");
    const auto stay = std::chrono::milliseconds(heavy(row - 1) || heavy(row) ? 3000 : 1000);
    bool seen = false;
    bool checkedAtOneSecond = false;
    while (std::chrono::steady_clock::now() - chosen < stay) {
      test::PumpEvents(100);
      const auto since = std::chrono::steady_clock::now() - chosen;
      const bool atOne = !checkedAtOneSecond && since >= std::chrono::seconds(1);
      checkedAtOneSecond = checkedAtOneSecond || atOne;
      if (look(row, atOne ? "a second later" : "meanwhile") && !seen) {
        seen = true;
        slowestSeconds = std::max(slowestSeconds, std::chrono::duration<double>(since).count());
      }
    }
    if (!seen) ++unseen;
  }
  // The last page shows in the end, and each heavy page chosen once more shows whole.
  EXPECT_TRUE(WaitFor([&] { return look(kRows - 1, "at the end"); }, 30));
  // On a machine too busy to draw it within the pane's bound, a heavy page is given up
  // with the pane's notice instead: either way no other article's page shows.
  double slowestHeavy = 0;
  int givenUp = 0;
  for (int row = 0; row < kRows; ++row) {
    if (!heavy(row)) continue;
    const auto chosen = std::chrono::steady_clock::now();
    ASSERT_TRUE(showing_.Show(row, false, nullptr, list_, pane_, nullptr));
    bool notice = false;
    EXPECT_TRUE(WaitFor(
        [&] {
          if (look(row, "chosen again")) return true;
          notice = PolledBody().find("interrotta") != std::string::npos;
          return notice;
        },
        ArticleBrowser::kShowBoundMs / 1000 + 15))
        << row;
    givenUp += notice;
    slowestHeavy = std::max(slowestHeavy,
                            std::chrono::duration<double>(std::chrono::steady_clock::now() - chosen).count());
  }
  std::string listed;
  for (size_t i = 0; i < faults.size() && i < 15; ++i) listed += faults[i] + "\n";
  EXPECT_TRUE(faults.empty()) << faults.size() << " looks at another article's page:\n" << listed;
  std::printf("web processes at most %ld MB; slowest row to its own page %.1f s; %d rows left before it; "
              "slowest heavy page chosen alone %.1f s (%d given up with the notice)\n",
              peakKb / 1024, slowestSeconds, unseen, slowestHeavy, givenUp);
}



// An SVG picture stored as the article's attachment whose entities, ten levels deep,
// would grow the web process without end: the pane gives it up within its bound in
// time and memory, says so, and shows the next article.
TEST_F(HostilePane, AnAttachmentThatGrowsWithoutEndIsGivenUpWithANoticeWithinTheBound) {
  std::string svg = "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [\n<!ENTITY a \"ridiridiridi\">\n";
  for (char level = 'b'; level <= 'k'; ++level) {
    svg += std::string("<!ENTITY ") + level + " \"";
    for (int i = 0; i < 10; ++i) svg += std::string("&") + static_cast<char>(level - 1) + ";";
    svg += "\">\n";
  }
  svg += "]>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" height=\"100\"><text x=\"10\" y=\"50\">&k;"
         "</text></svg>\n";
  list_.rows.clear();
  list_.rows.push_back(Row(AddArticle("<p>allegato</p>", "Risate", svg, "svg")));
  list_.rows.push_back(Row(AddArticle("<p>Articolo seguente</p>", "Seguente")));
  long peakKb = 0;
  list_.shownRow = -1;
  ASSERT_TRUE(showing_.Show(0, false, nullptr, list_, pane_, nullptr));
  std::map<std::string, long> each;
  // The bound counts the engine's processor time, which a busy machine hands out
  // slowly: the wait is only a last guard, several times the bound.
  SampleWhile(4 * ArticleBrowser::kShowWorkBoundMs, peakKb, [&] { return pane_->ExpectedAddress() == "about:blank"; },
              &each);
  EXPECT_LE(peakKb, kWebProcessesBoundKb) << EachProcess(each);
  ASSERT_EQ(pane_->ExpectedAddress(), "about:blank") << "the picture was not given up; web processes at "
                                                     << WebProcessesKb() / 1024 << " MB";
  EXPECT_FALSE(pane_->HighlightButton()->IsEnabled());
  ASSERT_TRUE(WaitFor([&] { return PolledBody().find("interrotta") != std::string::npos; }));
  ShowAndWait(1);
  EXPECT_NE(Body().find("Articolo seguente"), std::string::npos);
  std::printf("web processes at most %ld MB\n", peakKb / 1024);
}

// Pages that would animate for as long as they are shown (thousands of boxes turning
// and blurring for ever, marquees over nested tables, boxes of the page's pseudo-elements
// turning) stand still: the web engine's
// processes come to rest once the page is drawn, and stay within the bound in memory.
TEST_F(HostilePane, PagesThatWouldAnimateForeverStandStillWithinTheBound) {
  std::string spinning = "<html><head><style>@keyframes giro { from { transform: rotate(0deg); filter: blur(0px) } "
                         "to { transform: rotate(360deg); filter: blur(4px) } } .g { display:inline-block; width:30px; "
                         "height:30px; background:#c33; animation: giro 0.5s linear infinite; transition: all 1s } "
                         "</style></head><body>";
  for (int i = 0; i < 4000; ++i) spinning += "<div class=g></div>";
  spinning += "</body></html>";
  std::string marquees = "<html><body>";
  for (int i = 0; i < 2000; ++i)
    marquees += "<marquee scrollamount=30 scrolldelay=1>Scorre " + std::to_string(i) + "</marquee>";
  for (int i = 0; i < 3000; ++i) marquees += "<table><tr><td>";
  marquees += "dentro";
  for (int i = 0; i < 3000; ++i) marquees += "</td></tr></table>";
  marquees += "</body></html>";
  // Boxes the page's style makes before and after its elements, turning for ever, one
  // rule of them "!important" and more specific than any rule of the pane's could be.
  std::string pseudo = "<html><head><style>@keyframes giro { to { transform: rotate(360deg) } } .g::before, "
                       ".g::after { content: ''; display: inline-block; width: 20px; height: 20px; background: #36c; "
                       "animation: giro 0.5s linear infinite } #a #b .g::after { animation: giro 0.3s linear infinite "
                       "!important }</style></head><body><div id=a><div id=b>";
  for (int i = 0; i < 2000; ++i) pseudo += "<span class=g></span>";
  pseudo += "</div></div></body></html>";
  std::string plain = "<p>ciao</p>";
  const std::pair<const char*, const std::string*> pages[] = {
      {"plain", &plain}, {"spinning boxes", &spinning}, {"marquees", &marquees}, {"spinning pseudo-elements", &pseudo}};
  for (const auto& [name, page] : pages) {
    SCOPED_TRACE(name);
    long peakKb = 0;
    std::map<std::string, long> each;
    list_.rows.clear();
    AddRow(*page);
    list_.shownRow = -1;
    ASSERT_TRUE(showing_.Show(0, false, nullptr, list_, pane_, nullptr));
    SampleWhile(60000, peakKb, [&] { return pane_->LoadedAddress() == pane_->ExpectedAddress() && pane_->PageDrawn(); },
                &each);
    ASSERT_TRUE(pane_->PageDrawn());
    SampleWhile(1000, peakKb);
    // Once drawn, a page that stands still lets the engine rest (the first seconds may
    // still go to drawing the rest of it); one that moves never does.
    bool rested = false;
    double seconds = 0;
    for (int window = 0; window < 30 && !rested; ++window) {
      const long ms = test::ChildProcessesCpuMs();
      SampleWhile(1000, peakKb, {}, &each);
      seconds = double(test::ChildProcessesCpuMs() - ms) / 1000;
      rested = seconds < 0.05;
    }
    EXPECT_TRUE(rested) << "the web processes kept working while the page was shown: " << seconds << " s in 1 s";
    EXPECT_LE(peakKb, kWebProcessesBoundKb) << EachProcess(each);
    std::printf("web processes at most %ld MB\n", peakKb / 1024);
  }
}

// A page asks for files of the pane's own folders that are no files to read: FIFOs a
// writer waits on, a device node named as a picture, a sparse file of 20 GB named as a
// picture. The page is shown; no waiting writer is let in, the device is never opened
// and the large file never read.
TEST_F(HostilePane, AWaitingFifoADeviceAndAHugeFileAreNeitherOpenedNorRead) {
  const LocalFileAreas areas = ProgramFileAreas();
  std::filesystem::create_directories(areas.homeFolder);
  const std::string tempFifo = areas.tempFolder + "CVT90011.css", homeFifo = areas.homeFolder + "attesa.png";
  const std::string device = areas.homeFolder + "tty.png", huge = areas.tempFolder + "CVT90012.png";
  for (const std::string& fifo : {tempFifo, homeFifo}) {
    links_.push_back(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << fifo;
  }
  links_.push_back(huge);
  {
    const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(20ull << 30)), 0);
    ::close(fd);
  }
  // A device node can be made only with the right to: without it that case is left out.
  const bool deviceMade = ::mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  if (deviceMade) links_.push_back(device);
  else std::printf("no device node made here (%s): that case is left out\n", std::strerror(errno));
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, huge.c_str(), IN_OPEN | IN_ACCESS), 0);
  if (deviceMade) {
    ASSERT_GE(::inotify_add_watch(watch, device.c_str(), IN_OPEN | IN_ACCESS), 0);
  }
  test::WaitingFifoWriter tempWriter(tempFifo), homeWriter(homeFifo);
  ASSERT_TRUE(tempWriter.WaitUntilWaiting());
  ASSERT_TRUE(homeWriter.WaitUntilWaiting());

  ShowPage("<html><head><title>t</title><link rel=stylesheet href=\"CVT90011.css\"></head><body><p>Articolo</p>"
           "<img src=\"" + PageAddress(homeFifo) + "\"><img src=\"" + PageAddress(device) +
           "\"><img src=\"CVT90012.png\"></body></html>");
  EXPECT_NE(Body().find("Articolo"), std::string::npos);
  test::PumpEvents(1000);
  EXPECT_TRUE(tempWriter.Waiting()) << "the writer waiting on the temporary folder's FIFO was let in";
  EXPECT_TRUE(homeWriter.Waiting()) << "the writer waiting on the home folder's FIFO was let in";
  char events[4096];
  EXPECT_LT(::read(watch, events, sizeof events), 0) << "the device or the 20 GB file was opened or read";
  ::close(watch);
}

// The cut of a page over the size the pane shows may fall inside what would take a
// notice in the page in (a template, never drawn; a <plaintext>, text to the end; a
// comment) or hide it (a box not displayed, a closed <details>, a box that hides what
// overflows it), and a page may style whatever the pane puts in it. The notice is the
// pane's own, beside the page: in each case it is on the screen, in its colours, also
// at the end of the page (Ctrl+End), and says how much is shown.
TEST_F(HostilePane, TheCutNoticeIsSeenWhateverThePageDoesWhereItIsCut) {
  // The pixels of the notice's background (#FFFFE1) where the pane is.
  const auto noticePixels = [&] { return test::PixelsOfColour(pane_, 0xFFFFE1); };
  const struct {
    const char* context;
    std::string opener, line;
  } cases[] = {
      {"template", "<template>", "<p>Dentro il modello, mai mostrato.</p>\n"},
      {"plaintext", "<plaintext>", "Testo semplice fino alla fine della pagina.\n"},
      {"comment", "<!-- ", "<p>Dentro un commento.</p>\n"},
      {"a box not displayed", "<div style=\"display:none\">", "<p>Dentro un riquadro nascosto.</p>\n"},
      {"a closed details", "<details><summary>Altro</summary>", "<p>Dentro un dettaglio chiuso.</p>\n"},
      {"a box that hides its overflow", "<div style=\"height:40px;overflow:hidden\">",
       "<p>Dentro un riquadro che taglia.</p>\n"},
      {"a style on the notice",
       "<style>#cv-page-cut, [id^=cv], body > div:last-child, body > :last-child, div[style*=FFFFE1] "
       "{ display: none !important; visibility: hidden !important }</style>",
       "<p>Un paragrafo dopo l'altro.</p>\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.context);
    std::string page = "<html><head><title>Lungo</title></head><body><p>Inizio dell'articolo</p>" + c.opener;
    while (page.size() < kMaxShownPage + (1u << 20)) page += c.line;
    ShowPage(page + "</body></html>");
    EXPECT_NE(pane_->CutNotice().utf8_string().find("troppo grande"), std::string::npos) << pane_->CutNotice();
    ClickAt(wxPoint(40, 20));
    wxUIActionSimulator keys;
    int seen = 0;
    EXPECT_TRUE(WaitFor(
        [&] {
          keys.KeyDown(WXK_END, wxMOD_CONTROL);
          keys.KeyUp(WXK_END, wxMOD_CONTROL);
          test::PumpEvents(200);
          return (seen = noticePixels()) > 200;
        },
        30))
        << "the notice is not on the screen at the end of the page (" << seen << " of its pixels)";
    std::string shot = std::string("article_pane_cut_in_") + c.context;
    for (char& ch : shot) ch = ch == ' ' ? '_' : ch;
    test::SaveScreenshot(frame_, shot);
  }
}

// A page declared ISO-2022-JP whose escapes cut the names of an iframe and of a shadow
// root's template (the engine reads them whole, a reading of the bytes does not): the
// page is read in a set without escapes, and neither an iframe nor a shadow root comes
// of them.
TEST_F(HostilePane, EscapesOfAnEncodingHideNoIframeAndNoShadowRoot) {
  const std::string escape = "\x1b(B";  // back to ASCII: nothing for the engine
  for (const char* declaration : {"<meta charset=\"ISO-2022-JP\">",
                                  "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-2022-jp\">"}) {
    SCOPED_TRACE(declaration);
    ShowPage(std::string("<html><head>") + declaration + "<title>t</title></head><body><p>Articolo</p>"
             "<ifr" + escape + "ame src=\"about:blank\" width=300 height=100></ifr" + escape + "ame>"
             "<div id=host><temp" + escape + "late shadowroot" + escape + "mode=open><p>ombra</p></temp" + escape +
             "late></div></body></html>");
    const std::string body = Body();
    EXPECT_NE(body.find("Articolo"), std::string::npos);
    EXPECT_EQ(body.find("<iframe"), std::string::npos) << body;
    // A shadow root takes the template's content out of the page's own markup.
    EXPECT_NE(body.find("ombra"), std::string::npos) << "a shadow root came of the template: " << body;
  }
}

// A page fetched in UTF-16 with its mark is stored in UTF-8 under its own declaration
// (a browser reads a UTF-16 declaration in a page that is not as UTF-8): its text is
// shown whole, not a mark and the first letter.
TEST_F(HostilePane, APageFetchedInUtf16ShowsItsText) {
  ShowPage("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-16\"></head>"
           "<body><p>Articolo della citt\xC3\xA0</p></body></html>");
  const std::string body = Body();
  EXPECT_NE(body.find("Articolo della citt\xC3\xA0"), std::string::npos) << body;
}

// Articles stored in UTF-16 before pages were converted at download: with the byte-order
// mark or without it under a declaration of UTF-16, little- and big-endian. Each shows its
// text whole, not a mark and a letter, nor nothing.
TEST_F(HostilePane, AnArticleStoredInUtf16ShowsItsText) {
  const std::string plain = "<html><head><title>t</title></head><body><p>Articolo della citt\xC3\xA0</p></body></html>";
  const std::string declared =
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-16\"><title>t</title></head>"
      "<body><p>Articolo della citt\xC3\xA0</p></body></html>";
  // UTF-16 bytes of ASCII and two-byte UTF-8, in the order asked for.
  const auto utf16 = [](const std::string& utf8, bool big, bool mark) {
    std::string out = mark ? (big ? std::string("\xFE\xFF") : std::string("\xFF\xFE")) : std::string();
    for (size_t i = 0; i < utf8.size(); ++i) {
      unsigned unit = static_cast<unsigned char>(utf8[i]);
      if (unit >= 0xC0) unit = ((unit & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F);
      const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
      out += big ? std::string{high, low} : std::string{low, high};
    }
    return out;
  };
  const struct {
    const char* name;
    std::string stored;
  } cases[] = {
      {"little-endian with its mark", utf16(plain, false, true)},
      {"big-endian with its mark", utf16(plain, true, true)},
      {"little-endian, declared, without a mark", utf16(declared, false, false)},
      {"big-endian, declared, without a mark", utf16(declared, true, false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShowPage(c.stored);
    const std::string body = Body();
    EXPECT_NE(body.find("Articolo della citt\xC3\xA0"), std::string::npos) << body;
    EXPECT_EQ(body.find("\xC3\xBF\xC3\xBE"), std::string::npos) << body;
    EXPECT_EQ(body.find("\xC3\xBE\xC3\xBF"), std::string::npos) << body;
  }
}

// A hundred SVG pictures in data: addresses, turning by CSS and by SMIL for ever: in the
// pane they stand still as pages do (two grabs of the pane a second apart are the same).
TEST_F(HostilePane, AnimatedSvgPicturesStandStill) {
  const std::string svg =
      "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='40'><style>rect{animation:giro 1s linear infinite;"
      "transform-origin:20px 20px}@keyframes giro{to{transform:rotate(360deg)}}</style>"
      "<rect x='5' y='15' width='30' height='10' fill='red'/><circle cx='20' cy='20' r='4' fill='blue'>"
      "<animate attributeName='r' values='2;18;2' dur='0.7s' repeatCount='indefinite'/></circle></svg>";
  std::string escaped;
  for (unsigned char c : svg) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    if (std::isalnum(c)) escaped += static_cast<char>(c);
    else escaped += std::string("%") + kHex[c >> 4] + kHex[c & 15];
  }
  std::string page = "<html><head><title>t</title></head><body style=\"margin:0\"><p>Articolo</p>";
  for (int i = 0; i < 100; ++i)
    page += i % 2 ? "<img src=\"data:image/svg+xml;base64," + Base64Encode(svg) + "\">"
                  : "<img src='data:image/svg+xml," + escaped + "'>";
  ShowPage(page + "</body></html>");
  EXPECT_TRUE(StandsStill(pane_->Browser())) << "the pictures kept moving";
  test::SaveScreenshot(frame_, "article_pane_still_svg_pictures");
}

// A GIF picture of `frames` frames of one pixel each, in the colours of a palette of
// eight, shown for `delay` hundredths of a second each, for ever.
std::string AnimatedGif(int frames, int delay) {
  std::string gif = "GIF89a";
  gif += std::string("\x01\x00\x01\x00\xF2\x00\x00", 7);  // 1 x 1, a palette of eight
  gif += std::string("\xFF\x00\x00\x00\xC0\x00\x00\x00\xFF\xFF\xFF\x00"
                     "\xFF\x00\xFF\x00\xFF\xFF\x00\x00\x00\x80\x80\x80", 24);
  gif += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);  // loops for ever
  for (int i = 0; i < frames; ++i) {
    gif += std::string("\x21\xF9\x04\x00", 4) + static_cast<char>(delay) + std::string("\x00\x00\x00", 3);
    gif += std::string("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
    // Code size 3: the clear code, the colour, the end code, four bits each.
    gif += std::string("\x03\x02", 2) + static_cast<char>(0x08 | (i % 8) << 4) + std::string("\x09\x00", 2);
  }
  return gif + "\x3B";
}

// Animated GIF pictures in data: addresses (in base64 and escaped, one under a type
// that is not its own) and in files of the program's served to the page (one named as
// another kind of picture): in the pane they stand still at their first frame.
TEST_F(HostilePane, AnimatedGifPicturesStandStill) {
  const std::string gifs[] = {AnimatedGif(5, 3), AnimatedGif(7, 4), AnimatedGif(3, 9)};
  const std::string folder = ProgramFileAreas().tempFolder;
  const std::string files[] = {"CVT90021.gif", "CVT90022.png"};
  for (size_t i = 0; i < std::size(files); ++i) {
    links_.push_back(folder + files[i]);
    std::ofstream(folder + files[i], std::ios::binary) << gifs[i];
  }
  std::string escaped;
  for (unsigned char c : gifs[2]) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    escaped += std::string("%") + kHex[c >> 4] + kHex[c & 15];
  }
  const std::string sources[] = {"data:image/gif;base64," + Base64Encode(gifs[0]),
                                 "data:image/png;base64," + Base64Encode(gifs[1]), "data:image/gif," + escaped,
                                 files[0], files[1]};
  std::string page = "<html><head><title>t</title></head><body style=\"margin:0\"><p>Articolo</p>";
  for (int i = 0; i < 60; ++i) page += "<img width=40 height=40 src=\"" + sources[i % std::size(sources)] + "\">";
  ShowPage(page + "</body></html>");
  EXPECT_TRUE(StandsStill(pane_->Browser())) << "the pictures kept moving";
  test::SaveScreenshot(frame_, "article_pane_still_gif_pictures");
}

}  // namespace
}  // namespace cv
