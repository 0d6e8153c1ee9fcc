// Printing on screen (Xvfb): the page-setup and "Stampa Filtro" dialogs, the progress
// window, and real pages printed by the web view to PDF files through GTK's
// print-to-file backend, read back with pdftotext.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/wx.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <filesystem>
#include <regex>

#include "export/print_loop.h"
#include "export/ui/print_windows.h"
#include "gui_test_environment.h"
#include "pages/page_helpers.h"
#include "platform/files.h"
#include "platform/input_fence.h"
#include "screenshot.h"
#include "settings_fixture.h"
#include "store/options_data.h"
#include "store/registry_settings.h"

namespace cv::test {
namespace {

const std::string kShots = CV_SCREENSHOT_DIR;

std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

// A port on 127.0.0.1 that counts the connections made to it and closes each at once.
class CountingPort {
 public:
  CountingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 16);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        ++accepted_;
        ::close(c);
      }
    });
  }
  ~CountingPort() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  int Port() const { return port_; }
  int Accepted() const { return accepted_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

class PrintWindowsTest : public SettingsFixture {
 protected:
  void SetUp() override {
    SettingsFixture::SetUp();
    ThePrintSession() = PrintSession{};
    pdf_ = dir_ + "pdf/";
    ASSERT_TRUE(MakeDirs(pdf_));
    ::setenv("CLIPVANE_PRINT_TO_PDF", pdf_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("CLIPVANE_PRINT_TO_PDF");
    SettingsFixture::TearDown();
  }
  std::string pdf_;
};

TEST_F(PrintWindowsTest, PageSetupDialogStoresWhatTheUserConfirms) {
  wxFrame frame(nullptr, wxID_ANY, "main");
  frame.Show();
  WhenModal<CPageSetupDlg> act([](CPageSetupDlg* dialog) {
    Photograph(dialog, kShots, "page-setup");
    static_cast<wxTextCtrl*>(dialog->FindWindow(1155))->SetValue("0,75");
    static_cast<wxTextCtrl*>(dialog->FindWindow(1156))->SetValue("nonsense");
    static_cast<wxRadioButton*>(dialog->FindWindow(1057))->SetValue(true);
    Press(dialog, wxID_OK);
  });
  EXPECT_TRUE(CPageSetupDlg::Run(&frame));
  EXPECT_TRUE(act.Done());
  EXPECT_EQ(ReadRegistryString(RegRoot::CurrentUser, kPageSetupKey, "LeftMargin"), "0.750");
  EXPECT_EQ(ReadRegistryString(RegRoot::CurrentUser, kPageSetupKey, "TopMargin"), "0.450");
  EXPECT_EQ(ReadRegistryString(RegRoot::CurrentUser, kPageSetupKey, "Header"), "Clipdesk&b&d");
  EXPECT_EQ(ReadPageSetup().orientation, PrintOrientation::kLandscape);
  PageSetup portrait = ReadPageSetup();
  portrait.orientation = PrintOrientation::kPortrait;
  WritePageSetup(portrait);
}

TEST_F(PrintWindowsTest, ProgressWindowCancelsAndReviewDialogOffersTheChoices) {
  wxFrame frame(nullptr, wxID_ANY, "main", wxDefaultPosition, wxSize(500, 400));
  frame.Show();
  int nextSteps = 0;
  CPrinting progress([&] { return &frame; }, [&] { ++nextSteps; });
  progress.Open();
  ASSERT_NE(progress.Window(), nullptr);
  EXPECT_EQ(PrintProgressWindow(), progress.Window());
  EXPECT_FALSE(frame.IsEnabled());
  PumpEvents(200);
  Photograph(progress.Window(), kShots, "print-progress");
  Press(progress.Window(), wxID_CANCEL);
  EXPECT_TRUE(ThePrintSession().cancelled);
  EXPECT_EQ(nextSteps, 1);
  progress.Close();
  EXPECT_EQ(PrintProgressWindow(), nullptr);
  EXPECT_TRUE(frame.IsEnabled());

  g_Options.printIndexOnly = 1;
  WhenModal<CPrintReviewDlg> act([](CPrintReviewDlg* dialog) {
    Photograph(dialog, kShots, "print-review");
    EXPECT_TRUE(static_cast<wxRadioButton*>(dialog->FindWindow(1071))->GetValue());
    static_cast<wxRadioButton*>(dialog->FindWindow(1072))->SetValue(true);
    Press(dialog, wxID_OK);
  });
  CPrintReviewDlg dialog(&frame);
  ASSERT_EQ(dialog.ShowModal(), wxID_OK);
  EXPECT_EQ(dialog.Choice(), ReviewPrintChoice::kArticlesOnly);
  EXPECT_FALSE(dialog.ArticleDates());
  g_Options.printIndexOnly = 0;
}

// The words of one page of pdftotext's bounding-box output: text and top, bottom.
struct Word {
  std::string text;
  double top, bottom;
};
std::vector<std::vector<Word>> PdfWords(const std::string& pdf) {
  const std::string html = Shell("pdftotext -bbox '" + pdf + "' -");
  std::vector<std::vector<Word>> pages;
  const std::regex tag(R"re(<page |<word xMin="[\d.]+" yMin="([\d.]+)" xMax="[\d.]+" yMax="([\d.]+)">([^<]*)</word>)re");
  for (std::sregex_iterator it(html.begin(), html.end(), tag), end; it != end; ++it) {
    if ((*it)[0].str().rfind("<page", 0) == 0) pages.emplace_back();
    else if (!pages.empty()) pages.back().push_back({(*it)[3], std::stod((*it)[1]), std::stod((*it)[2])});
  }
  return pages;
}

TEST_F(PrintWindowsTest, ThreePagesPrintToPdfWithHeaderAndFooterAndNothingFromTheWebOffline) {
  CountingPort web;
  std::string page = "<!DOCTYPE html><html><head><title>Fixture</title></head><body>"
                     "<img src=\"http://127.0.0.1:" + std::to_string(web.Port()) + "/pic.png\">";
  for (int sheet = 0; sheet < 3; ++sheet) {
    page += sheet < 2 ? "<div style=\"page-break-after:always\">" : "<div>";
    for (int i = 0; i < 20; ++i) page += "<p>Corpo del testo dell'articolo di prova, riga lunga.</p>";
    page += "</div>";
  }
  page += "<p>Ultima riga.</p></body></html>";
  // Named as printing names its pages: the view loads no other local file.
  const std::string file = PrivateTempFolder() + "CVT00042.HTM";
  ASSERT_TRUE(WriteBufferToFile(file, page));
  PageSetup setup;
  setup.header = "Clipvane&bTESTATA &p/&P";
  ASSERT_TRUE(WritePageSetup(setup));

  wxFrame frame(nullptr, wxID_ANY, "main");
  WxPrintTimers timers;
  WebPageBrowser view(&frame);
  CBrowser browser(view, timers);
  view.Attach(&browser);
  int steps = 0;
  browser.SetNextStep([&] { ++steps; });

  struct Case {
    bool offline;
    int counter;
  };
  for (const Case c : {Case{true, 0}, Case{false, 1}}) {
    SCOPED_TRACE(c.offline ? "off-line" : "on-line");
    ThePrintSession().offline = c.offline;
    ThePrintSession().unattended = true;  // never a dialog
    const int before = steps;
    const int seenBefore = web.Accepted();
    browser.NavigateAndPrint(file, true, true);
    ASSERT_TRUE(PumpUntil([&] { return steps > before; }, 90000));
    EXPECT_FALSE(ThePrintSession().cancelled);
    const std::string pdf = view.LastPdf();
    ASSERT_TRUE(std::filesystem::exists(pdf)) << pdf;
    if (c.offline) EXPECT_EQ(web.Accepted(), seenBefore) << "the fixture server saw a request while off-line";
    else EXPECT_GT(web.Accepted(), seenBefore) << "the picture was not asked for on-line";

    const auto pages = PdfWords(pdf);
    ASSERT_EQ(pages.size(), 3u);
    const std::string number = std::to_string(c.counter + 1);
    // Every sheet carries the header with its page codes and the numbered footer ("&b"
    // and the print number), each in its margin, clear of the body text.
    for (size_t p = 0; p < pages.size(); ++p) {
      SCOPED_TRACE("sheet " + std::to_string(p + 1));
      const std::string footer = std::to_string(c.counter + 1);
      const std::string pageOf = std::to_string(p + 1) + "/3";
      double headBottom = -1, footTop = -1, bodyTop = 1e9, bodyBottom = -1;
      bool numbered = false;
      for (const Word& w : pages[p]) {
        numbered |= w.text == pageOf;
        if (w.text == "Clipvane" || w.text == "TESTATA" || w.text == pageOf) headBottom = std::max(headBottom, w.bottom);
        else if (w.text == footer) footTop = w.top;
        else bodyTop = std::min(bodyTop, w.top), bodyBottom = std::max(bodyBottom, w.bottom);
      }
      EXPECT_GT(headBottom, 0) << "no header";
      EXPECT_TRUE(numbered) << "no page number " << pageOf;
      EXPECT_GT(footTop, 0) << "no numbered footer " << footer;
      EXPECT_LE(headBottom, bodyTop) << "the header runs into the body text";
      EXPECT_LE(bodyBottom, footTop) << "the footer runs into the body text";
    }
    const std::string text = Shell("pdftotext '" + pdf + "' -");
    EXPECT_NE(text.find("Corpo del testo"), std::string::npos);
    EXPECT_NE(text.find("Ultima riga."), std::string::npos);
    if (c.offline) Shell("pdftoppm -r 50 -png -f 2 -l 2 '" + pdf + "' '" + kShots + "/printed-page'");
  }
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace cv::test
