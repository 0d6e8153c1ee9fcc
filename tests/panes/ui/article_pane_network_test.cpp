// The article pane against hostile pages, in the real web view (Xvfb): a server on
// 127.0.0.1 records every request, and a shown page may make none but the pictures and
// media the user's HTML options let in, even when its markup pushes the page's own
// policy out of the head. Clicks: a form button sends nothing, a web link (whatever
// its target) goes to the desktop's browser (a fake xdg-open on the PATH records it),
// and an "app:" link leaves the article shown.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>
#include <zlib.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "article_pane_window.h"
#include "child_processes.h"
#include "http_fixture.h"
#include "panes/link_policy.h"

namespace cv {
namespace {

using test::WaitFor;

// Pushes the policy the pane writes into the page out of the head, into text.
constexpr const char* kDefeatPolicy = "<p title=\"<head>\">";

std::string Fill(std::string page, const std::string& server) {
  for (size_t at = page.find("{S}"); at != std::string::npos; at = page.find("{S}", at + server.size()))
    page.replace(at, 3, server);
  return page;
}

// A picture that moves for ever, in each of the formats a page may fetch from the web:
// an SVG picture (SMIL and CSS, 200 pixels wide), a GIF and an animated PNG of several
// frames each.
std::string MovingSvg() {
  return "<svg xmlns='http://www.w3.org/2000/svg' width='200' height='200' viewBox='0 0 40 40'><style>rect{animation:giro .5s linear "
         "infinite;transform-origin:20px 20px}@keyframes giro{to{transform:rotate(360deg)}}</style>"
         "<rect x='5' y='15' width='30' height='10' fill='red'/><circle cx='20' cy='20' r='4' fill='blue'>"
         "<animate attributeName='r' values='2;12;2' dur='0.4s' repeatCount='indefinite'/></circle></svg>";
}

std::string MovingGif() {
  std::string gif = "GIF89a";
  gif += std::string("\x01\x00\x01\x00\xF2\x00\x00", 7);  // 1 x 1, a palette of eight
  gif += std::string("\xFF\x00\x00\x00\xC0\x00\x00\x00\xFF\xFF\xFF\x00"
                     "\xFF\x00\xFF\x00\xFF\xFF\x00\x00\x00\x80\x80\x80", 24);
  gif += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);  // loops for ever
  for (int i = 0; i < 6; ++i) {
    gif += std::string("\x21\xF9\x04\x00\x02\x00\x00\x00", 8);  // 20 ms a frame
    gif += std::string("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
    gif += std::string("\x03\x02", 2) + static_cast<char>(0x08 | (i % 8) << 4) + std::string("\x09\x00", 2);
  }
  return gif + "\x3B";
}

std::string PngChunk(const std::string& type, const std::string& data) {
  const auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  const std::string body = type + data;
  const uint32_t crc = static_cast<uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size()));
  return be32(static_cast<uint32_t>(data.size())) + body + be32(crc);
}

std::string MovingPng() {
  const auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  const auto pixels = [](int i) {
    // One row of one pixel, filter 0, in a colour of the frame's own.
    const std::string raw = {'\0', static_cast<char>(i * 40), static_cast<char>(255 - i * 40), '\x80'};
    uLongf size = compressBound(raw.size());
    std::string packed(size, '\0');
    ::compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
    packed.resize(size);
    return packed;
  };
  constexpr int kFrames = 6;
  std::string png = "\x89PNG\r\n\x1A\n";
  png += PngChunk("IHDR", be32(1) + be32(1) + std::string("\x08\x02\x00\x00\x00", 5));
  png += PngChunk("acTL", be32(kFrames) + be32(0));  // played for ever
  uint32_t sequence = 0;
  for (int i = 0; i < kFrames; ++i) {
    // 1 x 1 at 0,0, shown 20 ms, nothing disposed, nothing blended.
    png += PngChunk("fcTL", be32(sequence++) + be32(1) + be32(1) + be32(0) + be32(0) +
                                std::string("\x00\x01\x00\x32\x00\x00", 6));
    if (i == 0) png += PngChunk("IDAT", pixels(i));
    else png += PngChunk("fdAT", be32(sequence++) + pixels(i));
  }
  return png + PngChunk("IEND", "");
}

class ArticlePaneNetwork : public test::ArticlePaneWindow {
 protected:
  void SetUp() override {
    savedOptions_ = g_Settings.htmlOptions;
    server_.Handle("*", [](const testing::FixtureRequest& r) {
      // What each asks for is what counts: the answers need not be real files.
      if (r.path.rfind("/pic", 0) == 0) return testing::FixtureResponse::Text("x", "image/png");
      return testing::FixtureResponse::Text("x", "text/plain");
    });
    test::ArticlePaneWindow::SetUp();
  }
  void TearDown() override {
    test::ArticlePaneWindow::TearDown();
    g_Settings.htmlOptions = savedOptions_;
  }

  std::string Server() const { return "http://127.0.0.1:" + std::to_string(server_.Port()); }

  // Shows the page as the list's only article and waits for its load to finish and
  // what the page could still ask for late (fonts, preloads) to come.
  void ShowPage(const std::string& page) {
    list_.rows.clear();
    AddRow(Fill(page, Server()));
    ShowAndWait();
    test::PumpEvents(1000);
  }

  std::vector<std::string> Paths() const {
    std::vector<std::string> paths;
    for (const testing::FixtureRequest& r : server_.Requests()) paths.push_back(r.method + " " + r.path);
    return paths;
  }

  static std::string Joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += item + "\n";
    return out;
  }

  testing::FixtureServer server_;
  int savedOptions_ = 0;
};

// ---- hostile pages: nothing reaches the network ----

struct HostileCase {
  const char* name;
  std::string page;
};

class HostilePages : public ArticlePaneNetwork, public ::testing::WithParamInterface<HostileCase> {};

constexpr int kNoWebLoads = 2032 & ~(kHtmlShowPictures | kHtmlPlayVideos | kHtmlPlaySounds);

TEST_P(HostilePages, ReachNothingWhenTheOptionsLetNothingIn) {
  g_Settings.htmlOptions = kNoWebLoads;
  ShowPage(GetParam().page);
  EXPECT_EQ(Joined(Paths()), "");
  EXPECT_EQ(server_.Connections(), 0);
  EXPECT_TRUE(host_.commands.empty());
  // The article is still what the pane shows.
  EXPECT_EQ(pane_->LoadedAddress(), pane_->ExpectedAddress());
  if (std::string(GetParam().name) == "StylesFontsAndObjectsBehindAQuotedBracket")
    test::SaveScreenshot(frame_, "article_pane_hostile_page");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostilePages,
    ::testing::Values(
        // The page policy pushed out of the head by the markup before it.
        HostileCase{"PicturesAndStylesBehindAHeadInAnAttribute",
                    "<p title=\"<head>\">Titolo</p><img src=\"{S}/pic-img.png\"><link rel=stylesheet href=\"{S}/css\">"
                    "<div style=\"width:40px;height:40px;background:url({S}/pic-bg.png)\">x</div>"},
        HostileCase{"ImportsBehindAHeadInATextArea",
                    "<textarea><head></textarea><style>@import url({S}/import.css);"
                    "body{background-image:url({S}/pic-body.png)}</style><p>testo</p>"},
        HostileCase{"StylesFontsAndObjectsBehindAQuotedBracket",
                    "<head data-x=\">\"><style>@font-face{font-family:F;src:url({S}/font.woff)}"
                    "p{font-family:F;font-size:30px}</style></head><body><p>Articolo ostile</p>"
                    "<video poster=\"{S}/pic-poster.png\" src=\"{S}/media-v.mp4\" preload=auto width=200 height=100>"
                    "</video><object data=\"{S}/object.svg\" type=\"image/svg+xml\"></object>"
                    "<link rel=preload href=\"{S}/preload.css\" as=style></body>"},
        HostileCase{"PreloadAndPrefetchBehindAHeadInAnAttribute",
                    "<p title=\"<head>\">x</p><link rel=preload href=\"{S}/preload.js\" as=script>"
                    "<link rel=prefetch href=\"{S}/prefetch\"><link rel=preconnect href=\"{S}\">"
                    "<link rel=dns-prefetch href=\"{S}\"><link rel=icon href=\"{S}/pic-icon.png\">"},
        // Pages that the page policy held; with it pushed out, the engine holds them.
        HostileCase{"Scripts", std::string(kDefeatPolicy) +
                                   "<script src=\"{S}/script.js\"></script><script>fetch('{S}/fetch');"
                                   "new Image().src='{S}/pic-script.png';navigator.sendBeacon('{S}/beacon');"
                                   "window.open('{S}/open');</script>"},
        HostileCase{"EventHandlers", std::string(kDefeatPolicy) +
                                         "<img src=\"none\" onerror=\"fetch('{S}/onerror')\">"
                                         "<body onload=\"location='{S}/onload'\"><svg onload=\"fetch('{S}/svg')\">"
                                         "</svg>"},
        HostileCase{"Frames", std::string(kDefeatPolicy) +
                                  "<iframe src=\"{S}/iframe\"></iframe><iframe\f src=\"{S}/iframe-ff\"></iframe>"
                                  "<iframe srcdoc=\"<img src='{S}/pic-srcdoc.png'>\"></iframe>"},
        HostileCase{"FrameSet", "<frameset><frame src=\"{S}/frame\"></frameset>"},
        HostileCase{"ObjectsAndEmbeds", std::string(kDefeatPolicy) +
                                            "<object data=\"{S}/object\"></object><embed src=\"{S}/embed\">"
                                            "<object data=\"{S}/object.html\" type=\"text/html\"></object>"},
        HostileCase{"MetaRefresh",
                    std::string(kDefeatPolicy) + "<meta http-equiv=\"refresh\" content=\"0;url={S}/refresh\">"},
        HostileCase{"DataAddresses", std::string(kDefeatPolicy) +
                                         "<iframe src=\"data:text/html,<img src='{S}/pic-data.png'>\"></iframe>"
                                         "<object data=\"data:text/html,<link rel=stylesheet href='{S}/d.css'>\">"
                                         "</object><meta http-equiv=refresh content=\"0;url=data:text/html,x\">"},
        HostileCase{"FileAddresses", std::string(kDefeatPolicy) +
                                         "<iframe src=\"file:///etc/hostname\"></iframe>"
                                         "<link rel=stylesheet href=\"file:///etc/hostname\">"
                                         "<meta http-equiv=refresh content=\"0;url=file:///etc/hostname\">"},
        HostileCase{"AppAddresses", std::string(kDefeatPolicy) +
                                        "<meta http-equiv=\"refresh\" content=\"0;url=app:ricarica\">"
                                        "<img src=\"app:info\"><iframe src=\"app:connect\"></iframe>"},
        HostileCase{"BaseAddress", std::string(kDefeatPolicy) +
                                       "<base href=\"{S}/\"><img src=\"pic-base.png\">"
                                       "<link rel=stylesheet href=\"base.css\">"},
        HostileCase{"FormsThatNobodySends", std::string(kDefeatPolicy) +
                                                "<form action=\"{S}/form\" method=post><input name=q value=1>"
                                                "<input type=image src=\"{S}/pic-input.png\"></form>"},
        HostileCase{"PicturesInSvgAndCss",
                    std::string(kDefeatPolicy) +
                        "<svg width=50 height=50><image href=\"{S}/pic-svg.png\" width=50 height=50/>"
                        "<use href=\"{S}/use.svg#a\"/></svg><ul style=\"list-style-image:url({S}/pic-list.png)\">"
                        "<li>x</li></ul><div style=\"cursor:url({S}/pic-cursor.png),auto;"
                        "border:4px solid;border-image:url({S}/pic-border.png) 1\">y</div>"
                        "<picture><source srcset=\"{S}/pic-srcset.png\"><img src=\"none\"></picture>"},
        HostileCase{"MediaElements", std::string(kDefeatPolicy) +
                                         "<audio src=\"{S}/media-a.mp3\" autoplay preload=auto></audio>"
                                         "<video autoplay preload=auto><source src=\"{S}/media-s.mp4\">"
                                         "<track src=\"{S}/track.vtt\" default></video>"},
        HostileCase{"LinkAuditing", std::string(kDefeatPolicy) + "<a ping=\"{S}/ping\" href=\"#x\">x</a>"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- pictures and media: exactly what the options let in ----

struct OptionsCase {
  const char* name;
  int htmlOptions;
  bool defeated;  // the page pushes its own policy out of the head
};

class WebLoadsByOptions : public ArticlePaneNetwork, public ::testing::WithParamInterface<OptionsCase> {};

TEST_P(WebLoadsByOptions, OnlyPicturesAndMediaThatTheOptionsAllowLoad) {
  const WebLoads loads = WebLoadsFromOptions(GetParam().htmlOptions);
  g_Settings.htmlOptions = GetParam().htmlOptions;
  std::string page = GetParam().defeated ? kDefeatPolicy : "<html><head><title>t</title></head><body>";
  page +=
      "<p style=\"font-family:F;font-size:24px\">Articolo con immagini</p><img src=\"{S}/pic-img.png\" width=60 "
      "height=60><div style=\"width:60px;height:60px;background:url({S}/pic-bg.png)\"></div>"
      "<video src=\"{S}/media-v.mp4\" preload=auto width=120 height=60></video>"
      "<link rel=stylesheet href=\"{S}/css\"><style>@import url({S}/import.css);"
      "@font-face{font-family:F;src:url({S}/font.woff)}</style><object data=\"{S}/object\"></object>"
      "<script src=\"{S}/script.js\"></script><iframe src=\"{S}/iframe\"></iframe>"
      "<link rel=prefetch href=\"{S}/prefetch\"></body>";
  ShowPage(page);
  if (loads.pictures) {
    EXPECT_TRUE(WaitFor([&] { return server_.Requests().size() >= 2; }, 10)) << Joined(Paths());
  }
  std::set<std::string> paths;
  for (const testing::FixtureRequest& r : server_.Requests()) paths.insert(r.path);
  for (const std::string& path : paths) {
    const bool allowed = (loads.pictures && path.rfind("/pic", 0) == 0) || (loads.media && path.rfind("/media", 0) == 0);
    EXPECT_TRUE(allowed) << path;
  }
  EXPECT_EQ(paths.count("/pic-img.png") == 1, loads.pictures);
  EXPECT_EQ(paths.count("/pic-bg.png") == 1, loads.pictures);
  if (!loads.pictures && !loads.media) {
    EXPECT_EQ(server_.Connections(), 0);
  }
  if (GetParam().htmlOptions == 2032 && !GetParam().defeated) test::SaveScreenshot(frame_, "article_pane_pictures");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WebLoadsByOptions,
    ::testing::Values(OptionsCase{"PicturesAndMedia", 2032, false},
                      OptionsCase{"PicturesOnly", 2032 & ~kHtmlPlaySounds, false},
                      OptionsCase{"MediaOnly", 2032 & ~kHtmlShowPictures, false},
                      OptionsCase{"Nothing", kNoWebLoads, false},
                      OptionsCase{"PicturesAndMediaPolicyDefeated", 2032, true},
                      OptionsCase{"PicturesOnlyPolicyDefeated", 2032 & ~kHtmlPlayVideos, true},
                      OptionsCase{"MediaOnlyPolicyDefeated", 2032 & ~kHtmlShowPictures, true},
                      OptionsCase{"NothingPolicyDefeated", kNoWebLoads, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- clicks ----

std::string Button(const char* tag, int top, const char* text) {
  return std::string("<") + tag + " style=\"position:absolute;left:10px;top:" + std::to_string(top) +
         "px;width:400px;height:70px;font-size:30px\">" + text;
}

TEST_F(ArticlePaneNetwork, AFormButtonSendsNothing) {
  test::FakeDesktopBrowser browser(dir_);
  ShowPage(std::string(kDefeatPolicy) + "<form action=\"{S}/get\">" + Button("button", 10, "Invia GET") +
           "</button></form><form action=\"{S}/post\" method=post><input name=q value=1>" +
           Button("button", 100, "Invia POST") + "</button></form><form action=\"{S}/blank\" target=_blank>" +
           Button("button", 190, "Invia in una finestra") + "</button></form><form action=\"app:ricarica\">" +
           Button("button", 280, "Invia app") + "</button></form>");
  const std::string shown = pane_->ExpectedAddress();
  for (int top : {10, 100, 190, 280}) ClickAt(wxPoint(100, top + 30));
  test::PumpEvents(1000);
  EXPECT_EQ(Joined(Paths()), "");
  EXPECT_EQ(browser.Opened(), "");
  EXPECT_TRUE(host_.commands.empty());
  EXPECT_EQ(pane_->LoadedAddress(), shown);
  EXPECT_NE(Body().find("Invia POST"), std::string::npos);
}

TEST_F(ArticlePaneNetwork, AClickedWebLinkOpensInTheDesktopBrowserWhateverItsTarget) {
  test::FakeDesktopBrowser browser(dir_);
  ShowPage(std::string(kDefeatPolicy) + Button("a href=\"{S}/blank\" target=_blank", 10, "Nuova finestra") +
           "</a>" + Button("a href=\"{S}/plain\"", 100, "Stessa finestra") + "</a>" +
           Button("a href=\"{S}/named\" target=altro", 190, "Finestra con nome") + "</a>");
  const std::string shown = pane_->ExpectedAddress();
  for (int top : {10, 100, 190}) ClickAt(wxPoint(100, top + 30));
  const std::string expected = Server() + "/blank\n" + Server() + "/plain\n" + Server() + "/named\n";
  EXPECT_TRUE(WaitFor([&] { return browser.Opened() == expected; }, 10)) << browser.Opened();
  EXPECT_EQ(Joined(Paths()), "");
  EXPECT_EQ(pane_->LoadedAddress(), shown);
  EXPECT_TRUE(pane_->HighlightButton()->IsEnabled());
}

// An article stored as an HTML file, shown in the frame of its wrapper page: the links
// of its open and closed shadow roots (aimed at a new window, by their target and by a
// base) open in the desktop's browser once each, as the plain link beside them does,
// and nothing is asked of the server. The file shown is rewritten as an article's page
// is: no inline frame, no shadow root, the page's policy.
TEST_F(ArticlePaneNetwork, LinksOfTheShadowRootsOfAnHtmlAttachmentOpenInTheDesktopBrowser) {
  test::FakeDesktopBrowser opener(dir_);
  const std::string html = Fill(
      "<html><body style=\"margin:0\">"
      "<div style=\"position:absolute;left:0;top:0\"><template shadowrootmode=open><a href=\"{S}/aperto\" "
      "target=_blank style=\"font-size:30px\">Aperto</a></template></div>"
      "<div style=\"position:absolute;left:0;top:70px\"><template shadowrootmode=closed><base target=_blank>"
      "<a href=\"{S}/chiuso\" style=\"font-size:30px\">Chiuso</a></template></div>"
      "<a href=\"{S}/semplice\" style=\"position:absolute;left:0;top:140px;font-size:30px\">Semplice</a>"
      "<iframe src=\"{S}/cornice\" style=\"position:absolute;left:0;top:200px\"></iframe></body></html>",
      Server());
  for (const char* extension : {"htm", "HTML"}) {
    SCOPED_TRACE(extension);
    std::remove((dir_ + "xdg-open.log").c_str());
    list_.rows.clear();
    list_.rows.push_back(Row(AddArticle("<p>allegato</p>", "Pagina allegata", html, extension)));
    ShowAndWait();
    ASSERT_FALSE(showing_.tempAttachment.empty());
    std::ifstream file(showing_.tempAttachment, std::ios::binary);
    const std::string shown((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(shown.find("<iframe"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("shadowrootmode"), std::string::npos) << shown;
    EXPECT_NE(shown.find(kPagePolicyId), std::string::npos) << shown;
    // The framed file is drawn once its links' colour shows; the frame begins where the
    // wrapper page's body does.
    ASSERT_TRUE(WaitFor([&] { return test::PixelsOfColour(pane_->Browser(), 0x0000EE) > 300; }));
    test::SaveScreenshot(frame_, std::string("article_pane_html_attachment_") + extension);
    ClickAt(wxPoint(38, 28));
    ClickAt(wxPoint(38, 98));
    ClickAt(wxPoint(38, 168));
    const std::string expected = Server() + "/aperto\n" + Server() + "/chiuso\n" + Server() + "/semplice\n";
    EXPECT_TRUE(WaitFor([&] { return opener.Opened() == expected; }, 10)) << opener.Opened();
    test::PumpEvents(500);
    EXPECT_EQ(opener.Opened(), expected);
    EXPECT_EQ(Joined(Paths()), "");
  }
}

TEST_F(ArticlePaneNetwork, AnAppClickLeavesTheArticleShown) {
  ShowPage(Button("a href=\"app:ricarica\"", 10, "Ricarica") + "</a>" + Button("a href=\"app:info\"", 100, "Info") +
           "</a><p style=\"position:absolute;top:200px\">Testo dell'articolo</p>");
  const std::string shown = pane_->ExpectedAddress();
  ASSERT_TRUE(IsArticlePageAddress(shown));
  ClickAt(wxPoint(100, 40));
  ASSERT_TRUE(WaitFor([&] { return !host_.commands.empty(); }));
  ClickAt(wxPoint(100, 130));
  test::PumpEvents(1000);
  EXPECT_EQ(host_.commands, std::vector<int>{kPaneCmdReload});
  EXPECT_EQ(pane_->ExpectedAddress(), shown);
  EXPECT_EQ(pane_->LoadedAddress(), shown);
  EXPECT_EQ(pane_->Browser()->GetCurrentURL().utf8_string(), shown);
  EXPECT_TRUE(pane_->HighlightButton()->IsEnabled());
  EXPECT_NE(Body().find("Testo dell'articolo"), std::string::npos);
}

// An article whose page is still on its way (a picture the server holds back) when the
// next article is chosen: the engine reports the end of the page it stops under the
// address asked for next, until the next page has begun to load. Whatever the view
// reports while its document is still the page before is not the next article's: the
// pane takes the next article for loaded, and lifts its cover, only over that
// article's own page.
TEST_F(ArticlePaneNetwork, TheEndOfAPageStoppedOnItsWayIsNotTakenForTheNextArticle) {
  g_Settings.htmlOptions = 2032;
  server_.Handle("/pic-lenta.png", [](const testing::FixtureRequest&) {
    auto answer = testing::FixtureResponse::Text("x", "image/png");
    answer.delayMs = 30000;
    return answer;
  });
  list_.rows.clear();
  AddRow("<p>Articolo di prima</p>");
  AddRow(Fill("<p>Primo articolo</p><img src=\"{S}/pic-lenta.png\" width=40 height=40>", Server()));
  AddRow("<p>Secondo articolo</p>");
  // A page is shown first, so that the view's web process is up.
  ShowAndWait(0);
  list_.shownRow = -1;
  ASSERT_TRUE(showing_.Show(1, false, nullptr, list_, pane_, nullptr));
  ASSERT_TRUE(WaitFor([&] { return !Paths().empty() && PolledBody().find("Primo articolo") != std::string::npos; }));
  auto* web = WEBKIT_WEB_VIEW(pane_->Browser()->GetNativeBackend());
  ASSERT_TRUE(webkit_web_view_is_loading(web));

  // Every load event of the view from here on, with what the pane made of it by then.
  struct Watch {
    CNDescView* pane;
    std::string next;
    std::vector<std::string> wrong;
    static void Changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
      auto* self = static_cast<Watch*>(data);
      WebKitWebResource* main = webkit_web_view_get_main_resource(view);
      const std::string document(WithoutFragment(main ? webkit_web_resource_get_uri(main) : ""));
      if (self->next.empty() || document == WithoutFragment(self->next)) return;
      if (self->pane->LoadedAddress() == self->next || self->pane->PageDrawn())
        self->wrong.push_back("event " + std::to_string(event) + " of " + document + ": " +
                              (self->pane->PageDrawn() ? "cover lifted" : "taken for loaded"));
    }
  } watch{pane_, {}, {}};
  const gulong handler = g_signal_connect(web, "load-changed", G_CALLBACK(Watch::Changed), &watch);
  ASSERT_TRUE(showing_.Show(2, false, nullptr, list_, pane_, nullptr));
  watch.next = pane_->ExpectedAddress();
  const bool shown =
      WaitFor([&] { return pane_->LoadedAddress() == pane_->ExpectedAddress() && pane_->PageDrawn(); });
  g_signal_handler_disconnect(web, handler);
  ASSERT_TRUE(shown);
  EXPECT_TRUE(watch.wrong.empty()) << Joined(watch.wrong);
  EXPECT_NE(Body().find("Secondo articolo"), std::string::npos);
}

// An article of a heading, two lines of text and one picture, as news sites serve
// them: its text is on the screen as soon as the page is there, whether its picture's
// server answers at once, holds it back 15 s, never answers, or answers after 5 s; a
// picture that comes late fills its box then, and one that never comes costs nothing
// but its box: the article stays shown past the time the pane gives a page that draws
// nothing.
TEST_F(ArticlePaneNetwork, AnArticleShowsItsTextWhileItsPictureIsHeldBack) {
  g_Settings.htmlOptions = 2032;
  constexpr uint32_t kHeading = 0x1E64C8, kPicture = 0xC81E1E;
  const std::string png = test::SolidPng(200, 100, kPicture);
  struct Held {
    const char* name;
    int delayMs;
  };
  const Held held[] = {{"subito", 0}, {"quindici", 15000}, {"cinque", 5000}, {"mai", 24 * 3600 * 1000}};
  for (const Held& h : held) {
    server_.Handle(std::string("/") + h.name + ".png", [&png, h](const testing::FixtureRequest&) {
      auto answer = testing::FixtureResponse::Text(png, "image/png");
      answer.delayMs = h.delayMs;
      return answer;
    });
  }
  list_.rows.clear();
  AddRow("<p>Articolo di prima</p>");
  for (const Held& h : held)
    AddRow(Fill(std::string("<h1 style=\"margin:0;padding:20px;background:#") + test::Hex(kHeading) +
                    ";color:#fff\">Titolo</h1><p>Prima riga del testo.</p><p>Seconda riga del testo.</p>"
                    "<img src=\"{S}/" + h.name + ".png\" width=200 height=100 "
                    "style=\"position:absolute;left:300px;top:200px\">",
                Server()));
  // The view's web process is up (its start is not the page's).
  ShowAndWait(0);
  const wxPoint heading = pane_->Browser()->ClientToScreen(wxPoint(30, 30));
  const wxPoint picture = pane_->Browser()->ClientToScreen(wxPoint(400, 250));
  const auto textShown = [&] {
    return pane_->PageDrawn() && test::Near(test::ScreenPixel(heading), kHeading) &&
           PolledBody().find("Seconda riga del testo.") != std::string::npos;
  };
  double atOnce = 0;
  for (size_t i = 0; i < std::size(held); ++i) {
    const Held& h = held[i];
    SCOPED_TRACE(h.name);
    const auto chosen = std::chrono::steady_clock::now();
    const auto since = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - chosen).count(); };
    ASSERT_TRUE(showing_.Show(static_cast<int>(i) + 1, false, nullptr, list_, pane_, nullptr));
    ASSERT_TRUE(WaitFor(textShown, 30)) << "the text was not shown; the page reads: " << PolledBody();
    const double seconds = since();
    // Within 2 s; on a machine so busy that the same article with its picture at once
    // takes longer, within 2 s more than that.
    if (h.delayMs == 0) atOnce = seconds;
    EXPECT_LE(seconds, std::max(2.0, atOnce + 2.0));
    std::printf("%s: text on the screen %.2f s after the choice\n", h.name, seconds);
    if (h.delayMs == 5000) {
      EXPECT_LT(seconds, 5.0) << "the text waited for the picture";
      EXPECT_TRUE(WaitFor([&] { return test::Near(test::ScreenPixel(picture), kPicture); }, 30))
          << "the picture did not fill its box when it came";
      EXPECT_TRUE(textShown());
      std::printf("%s: picture in its box %.2f s after the choice\n", h.name, since());
    }
    if (h.delayMs > 15000) {
      const auto until = chosen + std::chrono::milliseconds(ArticleBrowser::kShowBoundMs + 3000);
      while (std::chrono::steady_clock::now() < until) {
        ASSERT_TRUE(textShown()) << "the article was given up " << since() << " s after the choice: " << PolledBody();
        test::PumpEvents(200);
      }
      test::SaveScreenshot(frame_, "article_pane_picture_held");
    }
  }
}

// Every set of rules the options can ask for compiles in the engine.
TEST_F(ArticlePaneNetwork, TheContentRulesOfEveryOptionSetAreTakenByTheEngine) {
  for (bool pictures : {false, true}) {
    for (bool media : {false, true}) {
      pane_->BrowserGlue().SetWebLoads(WebLoads{pictures, media});
      EXPECT_TRUE(WaitFor([&] { return pane_->BrowserGlue().RulesInPlace(); }, 10)) << pictures << media;
    }
  }
}


// A page of <picture> elements, each a source for the engine and a fallback picture for
// a browser that takes no source, fetched over http (pictures shown, as by default): the
// page shows the sources and asks for no fallback; and when the user goes on to a light
// article, the page left asks for nothing more, no fallback picture either (which would
// tell a sender when the article was left). The light article's own picture, asked for
// after the key, and the next article after it mark the time within which a request of
// the page left would have come.
TEST_F(ArticlePaneNetwork, LeavingAPageOfPictureElementsAsksForNoPicture) {
  g_Settings.htmlOptions = 0x7F0;  // pictures from the web, as by default
  const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'>"
                          "<rect width='100' height='100' fill='teal'/></svg>";
  for (const char* path : {"/pic-source.svg", "/pic-fallback.svg"})
    server_.Handle(path, [svg](const testing::FixtureRequest&) { return testing::FixtureResponse::Text(svg, "image/svg+xml"); });
  constexpr int kPictures = 60;
  std::string page = "<html><head><title>Figure</title></head><body><p>Figure</p>";
  for (int i = 0; i < kPictures; ++i)
    page += "<picture><source srcset=\"{S}/pic-source.svg?n=" + std::to_string(i) +
            "\" type=\"image/svg+xml\"><img src=\"{S}/pic-fallback.svg?n=" + std::to_string(i) +
            "\" width=100 height=100 alt=\"\"></picture>";
  list_.rows.clear();
  AddRow(Fill("<html><body><p>Un articolo leggero.</p><img src=\"{S}/pic-marker.png?n=1\"></body></html>", Server()));
  AddRow(Fill("<html><body><p>Un altro articolo.</p><img src=\"{S}/pic-marker.png?n=2\"></body></html>", Server()));
  AddRow(Fill(page + "</body></html>", Server()));
  const auto count = [&](const std::string& path) {
    int n = 0;
    for (const testing::FixtureRequest& r : server_.Requests()) n += r.path == path;
    return n;
  };
  for (int leave = 1; leave <= 3; ++leave) {
    SCOPED_TRACE("leave " + std::to_string(leave));
    server_.ClearRequests();
    ShowAndWait(2);
    ASSERT_TRUE(WaitFor([&] { return count("/pic-source.svg") >= kPictures; }, 30)) << count("/pic-source.svg");
    EXPECT_EQ(count("/pic-fallback.svg"), 0) << "a fallback asked for while the sources are shown";
    if (leave == 1) test::SaveScreenshot(frame_, "article_pane_picture_sources");
    const int sources = count("/pic-source.svg");
    // On to a light article; its picture comes after the key, then the next article's.
    ShowAndWait(0);
    ASSERT_TRUE(WaitFor([&] { return count("/pic-marker.png") >= 1; }, 30));
    ShowAndWait(1);
    ASSERT_TRUE(WaitFor([&] { return count("/pic-marker.png") >= 2; }, 30));
    EXPECT_EQ(count("/pic-fallback.svg"), 0) << "fallback pictures asked for after the page was left";
    EXPECT_EQ(count("/pic-source.svg"), sources) << "sources asked for again after the page was left";
  }
}

// A page of a hundred pictures that move for ever, fetched over http (pictures shown, as
// by default), each 200 pixels wide, so that most of them lie below what the pane shows,
// as on a user's screen: SVG pictures (SMIL and CSS), GIFs, animated PNGs, and moving
// pictures as CSS backgrounds, list markers, border images, an element's content and the
// sources of <picture>. While the page is shown they keep the engine busy; the user, who
// came to the page from another article, reads it for a while (the pictures move for five
// seconds on end) and then goes on to a light article with one step: whatever the page
// started stops. From the fifth to the tenth second after the light article is drawn the
// web engine's processes together are at rest, under 5 % of a core, as after a page of
// still pictures (the pictures of a page left kept moving unseen, for about half a minute,
// in the document the engine had not yet collected), and a further light article changes
// nothing.
TEST_F(ArticlePaneNetwork, APageOfMovingPicturesFromTheWebStopsMovingOnceLeft) {
  g_Settings.htmlOptions = 0x7F0;  // pictures from the web, as by default
  const struct {
    const char* path;
    std::string type, bytes;
  } pictures[] = {
      {"/moving.svg", "image/svg+xml", MovingSvg()},
      {"/moving.gif", "image/gif", MovingGif()},
      {"/moving.png", "image/png", MovingPng()},
  };
  for (const auto& p : pictures)
    server_.Handle(p.path, [bytes = p.bytes, type = p.type](const testing::FixtureRequest&) {
      return testing::FixtureResponse::Text(bytes, type);
    });
  // One picture of the page: {P} stands for its address.
  const struct {
    const char* name;
    const char* path;
    std::string picture;
  } cases[] = {
      {"SVG", "/moving.svg", "<img width=200 height=200 src=\"{P}\">"},
      {"GIF", "/moving.gif", "<img width=200 height=200 src=\"{P}\">"},
      {"animated PNG", "/moving.png", "<img width=200 height=200 src=\"{P}\">"},
      {"CSS background", "/moving.svg",
       "<div style=\"display:inline-block;width:200px;height:200px;background:url({P}) 0 0/200px 200px\"></div>"},
      {"list marker", "/moving.svg", "<ul style=\"display:inline-block\"><li style=\"list-style-image:url({P})\">x</li></ul>"},
      {"border image", "/moving.svg",
       "<div style=\"display:inline-block;width:160px;height:160px;border:20px solid;border-image:url({P}) 10 round\"></div>"},
      {"an element's content", "/moving.svg", "<div style=\"display:inline-block;content:url({P})\"></div>"},
      {"picture sources", "/moving.svg",
       "<picture><source srcset=\"{P}\" type=\"image/svg+xml\"><img width=200 height=200 alt=\"\"></picture>"},
  };
  list_.rows.clear();
  AddRow("<html><body><p>Un articolo leggero, senza figure.</p></body></html>");
  AddRow("<html><body><p>Un altro articolo leggero.</p></body></html>");
  // The processor time the engine's processes use in the next second.
  const auto busySecond = [] {
    const long from = test::ChildProcessesCpuMs();
    test::PumpEvents(1000);
    return test::ChildProcessesCpuMs() - from;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string page = "<html><head><title>t</title></head><body style=\"margin:0\"><p>Figure</p>";
    for (int i = 0; i < 100; ++i) {
      std::string picture = c.picture;
      picture.replace(picture.find("{P}"), 3, Server() + c.path + "?n=" + std::to_string(i));
      page += picture;
    }
    list_.rows.resize(2);
    AddRow(page + "</body></html>");
    // The user comes to the page from another article, read while the engine rests, as
    // in a walk through the list.
    ShowAndWait(1);
    ASSERT_TRUE(WaitFor([&] { return busySecond() < 50; }, 30));
    ShowAndWait(2);
    // The pictures have come and move: the engine works for them, second after second,
    // while the user reads.
    ASSERT_TRUE(WaitFor([&] { return server_.Requests().size() >= 100u; }, 30));
    int movingSeconds = 0;
    long moving = 0;
    EXPECT_TRUE(WaitFor([&] { return (movingSeconds = (moving = busySecond()) >= 50 ? movingSeconds + 1 : 0) >= 5; }, 60))
        << "the pictures do not move";
    // One step on, to a light article.
    ShowAndWait(0);
    std::vector<long> after;
    for (int second = 1; second <= 10; ++second) after.push_back(busySecond());
    // At rest: under 5 % of a core (50 ms) in the middle one of those five seconds, so
    // that a second or two of the engine's own housekeeping (a collection of its memory)
    // may come in between.
    std::string seconds;
    for (long ms : after) seconds += " " + std::to_string(ms);
    std::vector<long> late(after.begin() + 5, after.end());
    std::nth_element(late.begin(), late.begin() + 2, late.end());
    std::printf("%s: while shown %ld ms a second; after leaving, each second:%s ms\n", c.name, moving, seconds.c_str());
    EXPECT_LT(late[2], 50) << "from the fifth to the tenth second after the page was left the web processes used "
                           << late[2] << " ms in the middle second (ms used each second:" << seconds << ")";
    // A second light article changes nothing: the engine comes to rest (a busy machine
    // may need a while for the page's own work).
    ShowAndWait(1);
    long lastSecond = -1;
    EXPECT_TRUE(WaitFor([&] { return (lastSecond = busySecond()) < 50; }, 30))
        << "after a further light article the web processes still used " << lastSecond << " ms of a second";
    server_.ClearRequests();
  }
}

}  // namespace
}  // namespace cv
