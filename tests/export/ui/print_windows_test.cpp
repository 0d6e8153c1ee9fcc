// Printing on screen (Xvfb): the page-setup and "Stampa Filtro" dialogs, the progress
// window, and real pages printed by the web view to PDF files through GTK's
// print-to-file backend, read back with pdftotext.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <wx/uiaction.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/wx.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>
#include <filesystem>
#include <regex>

#include <hpdf.h>
#include <webkit2/webkit2.h>
#include <wx/webview.h>
#include <wx/mstream.h>

#include "export/docs/print_stamp.h"
#include "export/print_loop.h"
#include "export/ui/print_windows.h"
#include "export/ui/print_view.h"
#include "panes/link_policy.h"
#include "panes/show_article.h"
#include "panes/ui/article_browser.h"
#include "panes/web_processes.h"
#include "platform/log.h"
#include "sample_server/local_http.h"
#include "edit_walk.h"
#include "gui_test_environment.h"
#include "print_dialog_driver.h"
#include "printed_pdf.h"
#include "weighty_pages.h"
#include "retrieval/controller.h"
#include "pages/page_helpers.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/input_fence.h"
#include "screenshot.h"
#include "settings_fixture.h"
#include "store/options_data.h"
#include "store/registry_settings.h"

namespace cv::test {
namespace {

const std::string kShots = CV_SCREENSHOT_DIR;

// A desktop without a print server: GTK offers only printing to a file. Set before
// the first printer is listed, as the print system reads it once.
const bool kNoPrintServer = ::setenv("CUPS_SERVER", "/nonexistent/clipvane-test/cups.sock", 1) == 0;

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

// The margins read as numbers are written where the user is: with a comma where the
// locale's separator is a comma (as the priors are), with a point where it is a point;
// a margin typed with either is taken, and stored with a point.
TEST_F(PrintWindowsTest, PageSetupMarginsUseTheUsersDecimalSeparator) {
  wxFrame frame(nullptr, wxID_ANY, "main");
  frame.Show();
  PageSetup setup = ReadPageSetup();
  setup.left = 0.45;
  setup.top = 0.75;
  for (const char separator : {',', '.'}) {
    SCOPED_TRACE(std::string("separator ") + separator);
    CPageSetupDlg dialog(&frame, setup, separator);
    dialog.Show();
    test::PumpEvents(100);
    auto* left = static_cast<wxTextCtrl*>(dialog.FindWindow(1155));
    auto* top = static_cast<wxTextCtrl*>(dialog.FindWindow(1156));
    EXPECT_EQ(left->GetValue().utf8_string(), std::string("0") + separator + "450");
    if (separator == ',') Photograph(&dialog, kShots, "page-setup-comma");
    // "0,5" or "0.5" typed over the top margin, as a user types it.
    top->SetFocus();
    top->SelectAll();
    test::PumpEvents(50);
    wxUIActionSimulator keys;
    keys.Text((std::string("0") + separator + "5").c_str());
    ASSERT_TRUE(test::PumpUntil([&] { return top->GetValue().size() == 3; }, 5000)) << top->GetValue().utf8_string();
    EXPECT_DOUBLE_EQ(dialog.Result().top, 0.5);
    EXPECT_DOUBLE_EQ(dialog.Result().left, 0.45);
  }
}

TEST_F(PrintWindowsTest, PageSetupDialogStoresWhatTheUserConfirms) {
  wxFrame frame(nullptr, wxID_ANY, "main");
  frame.Show();
  WhenModal<CPageSetupDlg> act([](CPageSetupDlg* dialog) {
    Photograph(dialog, kShots, "page-setup");
    EXPECT_EQ(WalkEditBoxes(dialog, "Imposta pagina"), std::vector<std::string>{});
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
    // No control bears a number the toolkit keeps for its own commands.
    EXPECT_EQ(WalkEditBoxes(dialog, "Stampa Filtro"), std::vector<std::string>{});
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
    bool sent = false, taken = false;
    browser.EndPrint(true, [&](bool ok, const std::string&) { sent = true, taken = ok; });
    ASSERT_TRUE(PumpUntil([&] { return sent; }, 30000));
    EXPECT_TRUE(taken);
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

// Prints one page through the loop to the PDF seam, as an unattended print does: the
// text of the PDF printed, or the failure's message.
struct LoopPrint {
  explicit LoopPrint(wxWindow* parent) : view(parent) {
    view.Attach(&browser);
    browser.SetNextStep([this] { ++steps; });
    browser.SetFailureStep([this](const std::string& message) { failure = message; });
  }
  ~LoopPrint() { view.Attach(nullptr); }
  std::string Print(const std::string& file) {
    Start(file);
    return Finish();
  }
  void Start(const std::string& file) {
    before = steps;
    failure.clear();
    browser.NavigateAndPrint(file, true, true);
  }
  std::string Finish() {
    if (!PumpUntil([&] { return steps > before || !failure.empty(); }, 90000)) return "(the print did not end)";
    if (!failure.empty()) return "(failed: " + failure + ")";
    bool sent = false;
    browser.EndPrint(true, [&](bool, const std::string&) { sent = true; });
    if (!PumpUntil([&] { return sent; }, 30000)) return "(the print was not sent)";
    return Shell("pdftotext '" + view.LastPdf() + "' - 2>/dev/null");
  }
  WxPrintTimers timers;
  WebPageBrowser view;
  CBrowser browser{view, timers};
  int steps = 0, before = 0;
  std::string failure;
};

// A page whose picture comes only after the time the article pane gives a page to be
// drawn (a print view is drawn by nobody): its print view is never ended meanwhile,
// and the page prints with its text once the picture has come.
TEST_F(PrintWindowsTest, APageWhosePictureComesLateIsPrintedWhole) {
  LocalHttpServer server;
  server.Handle("/tardi.png", [](const LocalHttpRequest&) {
    auto answer = LocalHttpResponse::Text("x", "image/png");
    answer.delayMs = ArticleBrowser::kShowBoundMs + 2000;
    return answer;
  });
  const std::string file = PrivateTempFolder() + "CVT00044.HTM";
  ASSERT_TRUE(WriteBufferToFile(file, "<html><body><p>Testo che aspetta la sua foto.</p><img src=\"" +
                                          server.Url("/tardi.png") + "\" width=50 height=50></body></html>"));
  ThePrintSession().offline = false;
  ThePrintSession().unattended = true;
  wxFrame frame(nullptr, wxID_ANY, "main");
  LoopPrint print(&frame);
  EXPECT_NE(print.Print(file).find("Testo che aspetta la sua foto."), std::string::npos) << print.failure;
  std::filesystem::remove(file);
}

// The web processes that draw pages, together, resident, in kilobytes.
long PageProcessesKb() {
  long kb = 0;
  for (pid_t pid : ChildProcessesNamed(kPageProcessName)) kb += ReadProcessUse(pid).residentKb;
  return kb;
}

// A print beside the article pane, each view with a page near the size the pane shows
// whole (2 MB of paragraphs in a box of one sheet): each view's bound in memory is its
// own web process's, so neither ends the other's page, though together they hold more
// than one view may, and the print is whole.
TEST_F(PrintWindowsTest, APrintBesideTheArticlePaneIsNeverEndedByItsBounds) {
  std::string page = "<html><body><p>Inizio della stampa</p><div style=\"height:300px;overflow:hidden\">";
  while (page.size() < (2u << 20) - 4096) page += "<p>Un paragrafo dopo l'altro, sempre uguale.</p>\n";
  page += "</div><p>Fine della stampa</p></body></html>";
  const std::string file = PrivateTempFolder() + "CVT00045.HTM";
  ASSERT_TRUE(WriteBufferToFile(file, page));
  ThePrintSession().offline = true;
  ThePrintSession().unattended = true;
  std::vector<std::string> log;
  const auto previous = SetLogSink([&](const std::string& line) { log.push_back(line); });
  wxFrame frame(nullptr, wxID_ANY, "main", wxDefaultPosition, wxSize(800, 600));
  frame.SetSizer(new wxBoxSizer(wxVERTICAL));
  ArticleBrowser pane(&frame, wxID_ANY);
  frame.GetSizer()->Add(pane.View(), 1, wxEXPAND);
  frame.Show();
  frame.Layout();
  int paneEnded = 0;
  pane.SetEndedHook([&](ArticleBrowser::ViewEnd) { ++paneEnded; });
  bool paneDrawn = false;
  pane.SetDrawnHook([&](bool drawn) { paneDrawn = drawn; });
  pane.SetNavigationHook([](const NavigationRequest&) { return true; });
  pane.SetWebLoads(WebLoads{});
  pane.Load(PageAddress(file));
  ASSERT_TRUE(PumpUntil([&] { return paneDrawn || paneEnded; }, 60000));
  LoopPrint print(&frame);
  print.Start(file);
  long peakKb = 0;
  ASSERT_TRUE(PumpUntil([&] {
    peakKb = std::max(peakKb, PageProcessesKb());
    return print.steps > print.before || !print.failure.empty();
  }, 90000));
  EXPECT_GT(peakKb, ArticleBrowser::kMemoryBoundKb) << "the two pages held less than one view may";
  const std::string printed = print.Finish();
  EXPECT_NE(printed.find("Inizio della stampa"), std::string::npos) << printed.substr(0, 300);
  EXPECT_NE(printed.find("Fine della stampa"), std::string::npos);
  PumpEvents(1000);
  EXPECT_EQ(paneEnded, 0);
  SetLogSink(previous);
  std::string said;
  for (const std::string& line : log) said += line + "\n";
  EXPECT_EQ(said, "");

  std::filesystem::remove(file);
}

// The print view's web process ends (as a crash ends it) while its page still loads (a
// picture its server never sends): the page is never printed from the view that lost
// it; a notice that names why is printed in its place.
TEST_F(PrintWindowsTest, APrintWhoseWebProcessEndsPrintsANoticeInsteadOfItsPage) {
  LocalHttpServer server;
  server.Handle("/mai.png", [](const LocalHttpRequest&) {
    auto answer = LocalHttpResponse::Text("x", "image/png");
    answer.delayMs = 24 * 3600 * 1000;
    return answer;
  });
  const std::string file = PrivateTempFolder() + "CVT00046.HTM";
  ASSERT_TRUE(WriteBufferToFile(file, "<html><body><p>Pagina da stampare</p><img src=\"" + server.Url("/mai.png") +
                                          "\" width=50 height=50></body></html>"));
  ThePrintSession().offline = false;
  ThePrintSession().unattended = true;
  wxFrame frame(nullptr, wxID_ANY, "main");
  LoopPrint print(&frame);
  auto* view = dynamic_cast<wxWebView*>(wxWindow::FindWindowById(109, &frame));
  ASSERT_NE(view, nullptr);
  print.Start(file);
  ASSERT_TRUE(PumpUntil([&] { return !server.Requests().empty(); }, 30000));
  webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(view->GetNativeBackend()));
  const std::string printed = print.Finish();
  EXPECT_NE(printed.find("non pu\xC3\xB2 essere stampata"), std::string::npos) << printed;
  EXPECT_NE(printed.find("il motore web che la mostrava"), std::string::npos) << printed;
  std::filesystem::remove(file);
}

// An article too large for the memory a print view may hold while the engine prints it
// (2.1 MB of a table of 24 000 cells): its web process is ended, and in its place a
// notice that says the page is too large is printed, under its page number; the print
// is not stopped for a file the engine never finished.
TEST_F(PrintWindowsTest, AnArticleTooLargeToPrintIsPrintedAsANoticeThatSaysSo) {
  std::string page = "<html><body><p>Inizio della stampa</p><table border=1>";
  for (int cell = 0; cell < 24000;) {
    page += "<tr>";
    for (int i = 0; i < 12; ++i, ++cell)
      page += "<td>La cella numero " + std::to_string(cell) + " con un testo di qualche parola in piu per riempire la riga</td>";
    page += "</tr>\n";
  }
  page += "</table><p>Fine della stampa</p></body></html>";
  ASSERT_GT(page.size(), 2000000u);
  const std::string file = PrivateTempFolder() + "CVT00047.HTM";
  ASSERT_TRUE(WriteBufferToFile(file, page));
  ThePrintSession().offline = true;
  ThePrintSession().unattended = true;
  ThePrintSession().counter = 4;
  wxFrame frame(nullptr, wxID_ANY, "main");
  LoopPrint print(&frame);
  const std::string printed = print.Print(file);
  EXPECT_EQ(print.failure, "");
  EXPECT_NE(printed.find("non pu\xC3\xB2 essere stampata"), std::string::npos) << printed.substr(0, 300);
  EXPECT_NE(printed.find("troppo grande"), std::string::npos) << printed.substr(0, 300);
  EXPECT_EQ(printed.find("Inizio della stampa"), std::string::npos);
  EXPECT_EQ(ThePrintSession().counter, 5);
  std::filesystem::remove(file);
}

// ---- prints through the print dialog to GTK's printers ----

std::string ArticlePage(int n) {
  const std::string title = "Articolo numero " + std::to_string(n);
  return "<html><head><title>" + title + "</title></head><body><h1>" + title + "</h1><p>Il testo " +
         std::to_string(n) + " dell'articolo.</p></body></html>";
}

// An article row with its title and page and nothing attached.
RowPage Row(std::string title, std::string page) {
  RowPage row;
  row.title = std::move(title);
  row.page = std::move(page);
  return row;
}

// The selected rows as the print gets them, with the program's printer check.
class PagesRows : public RowPrintPorts {
 public:
  bool PrinterAvailable() override { return cv::PrinterAvailable(); }
  void NoPrinterMessage() override { ++noPrinter; }
  std::vector<int> SelectedRows() override {
    std::vector<int> rows;
    for (size_t i = 0; i < pages.size(); ++i) rows.push_back(static_cast<int>(i));
    return rows;
  }
  std::optional<RowPage> BuildRowPage(int row, bool, int) override { return pages.at(static_cast<size_t>(row)); }
  void ShowCategoryWindow(bool) override {}
  void PrintFailed(const std::string& message) override { failures.push_back(message); }
  std::vector<RowPage> pages;
  int noPrinter = 0;
  std::vector<std::string> failures;
};

// The frame's printing parts: the hidden view, the loop, the progress window.
struct RowPrinter {
  RowPrinter() : frame(nullptr, wxID_ANY, "main", wxDefaultPosition, wxSize(600, 400)), view(&frame) {
    view.Attach(&browser);
    frame.Show();
  }
  ~RowPrinter() { view.Attach(nullptr); }
  // Prints the pages; false when the print did not end within the time a test allows.
  bool PrintAll() {
    if (!print.Start()) return false;
    return PumpUntil([&] { return !print.Running(); }, 90000);
  }
  wxFrame frame;
  WxPrintTimers timers;
  WebPageBrowser view;
  CBrowser browser{view, timers};
  PagesRows ports;
  CPrinting progress{[this] { return &frame; }, [this] { print.OnPrintNext(); }};
  RowPrint print{browser, progress, ports};
};

class PrintDialogTest : public SettingsFixture {
 protected:
  void SetUp() override {
    SettingsFixture::SetUp();
    ASSERT_TRUE(kNoPrintServer);
    ThePrintSession() = PrintSession{};
    ::unsetenv("CLIPVANE_PRINT_TO_PDF");
    SetPrintPauseMs(100);
    out_ = dir_ + "printed/";
    ASSERT_TRUE(MakeDirs(out_));
  }
  void TearDown() override {
    SetPrintPauseMs(kPrintPauseMs);
    SettingsFixture::TearDown();
  }
  // Prints the printer's pages to the PDF file the test asked for (no dialog with the
  // PDF seam either), with no failure said, and gives that file.
  static void PrintToPdf(RowPrinter& printer, std::string& pdf) {
    ThePrintSession().unattended = true;
    ASSERT_TRUE(printer.PrintAll());
    ::unsetenv("CLIPVANE_PRINT_TO_PDF");
    EXPECT_TRUE(printer.ports.failures.empty()) << printer.ports.failures.front();
    pdf = printer.view.LastPdf();
    ASSERT_TRUE(std::filesystem::exists(pdf));
  }
  std::string out_;
};

// A desktop whose only printer is printing to a file: the print command opens the
// print dialog, which offers it, instead of saying that there is no printer.
TEST_F(PrintDialogTest, ADesktopWithOnlyPrintingToAFileOpensThePrintDialog) {
  EXPECT_TRUE(PrinterAvailable()) << "printing to a file is a printer to offer";
  EXPECT_FALSE(PrinterAvailable(true)) << "a print nobody watches needs a real printer";
  RowPrinter printer;
  printer.ports.pages = {Row("Uno", ArticlePage(1))};
  PrintDialogAnswerer dialog({.cancel = true});
  EXPECT_TRUE(printer.PrintAll());
  EXPECT_EQ(printer.ports.noPrinter, 0);
  EXPECT_TRUE(dialog.Seen()) << "the print dialog did not open";
  EXPECT_TRUE(ThePrintSession().cancelled);
  EXPECT_EQ(g_bNetworkBusy.load(), 0);
}

// "Stampa su file" with three selected articles: the one file holds all three, in the
// list's order, a sheet each.
TEST_F(PrintDialogTest, PrintingToAFileKeepsEverySelectedArticleInListOrder) {
  RowPrinter printer;
  for (int n = 1; n <= 3; ++n) printer.ports.pages.push_back(Row("Articolo numero " + std::to_string(n), ArticlePage(n)));
  const std::string file = out_ + "stampa.pdf";
  PrintDialogAnswerer dialog({.outputFile = file});
  ASSERT_TRUE(printer.PrintAll());
  EXPECT_TRUE(dialog.Done());
  EXPECT_TRUE(printer.ports.failures.empty()) << printer.ports.failures.front();
  ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(file); }, 10000));
  ASSERT_EQ(PdfPageCount(file), 3) << PdfText(file);
  for (int n = 1; n <= 3; ++n)
    EXPECT_NE(PdfText(file, n).find("Articolo numero " + std::to_string(n)), std::string::npos) << "sheet " << n;
}

// "&u" in the header is the article's own web address, as stored with it: never the
// program's temporary file that the page is printed from; an article without one
// prints none.
TEST_F(PrintDialogTest, TheHeaderAddressIsTheArticlesStoredAddress) {
  PageSetup setup;
  setup.header = "INDIRIZZO &u";
  setup.footer = "";
  ASSERT_TRUE(WritePageSetup(setup));
  RowPrinter printer;
  RowPage withAddress = Row("Articolo numero 1", ArticlePage(1));
  withAddress.url = "https://news.example/economia/borse-in-rialzo.html";
  printer.ports.pages = {withAddress, Row("Articolo numero 2", ArticlePage(2))};
  const std::string file = out_ + "indirizzo.pdf";
  PrintDialogAnswerer dialog({.outputFile = file});
  ASSERT_TRUE(printer.PrintAll());
  EXPECT_TRUE(printer.ports.failures.empty()) << printer.ports.failures.front();
  ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(file) && PdfPageCount(file) == 2; }, 10000));
  const std::string first = PdfText(file, 1), second = PdfText(file, 2);
  EXPECT_NE(first.find("INDIRIZZO https://news.example/economia/borse-in-rialzo.html"), std::string::npos) << first;
  for (const std::string& sheet : {first, second}) {
    EXPECT_EQ(sheet.find(kPageScheme), std::string::npos) << sheet;
    EXPECT_EQ(sheet.find(".HTM"), std::string::npos) << sheet;
  }
  EXPECT_EQ(second.find("http"), std::string::npos) << second;
  EXPECT_NE(second.find("INDIRIZZO"), std::string::npos) << second;
}

// The paper and orientation chosen in the print dialog are the sheets printed, with
// the header at the top and the footer at the bottom of each.
std::string SmallPdf(const std::string& text);

// Every sheet of the print is on the paper and in the orientation chosen in the
// dialog, a PDF document attached to an article included (it is scaled to fit the
// sheet), with the header and footer in the margins of that paper.
TEST_F(PrintDialogTest, ThePaperChosenInTheDialogIsThePaperPrinted) {
  PageSetup setup;
  setup.header = "TESTATA&bdestra";
  setup.footer = "PIEDE";
  ASSERT_TRUE(WritePageSetup(setup));
  struct Case {
    const char* paper;
    bool landscape;
    const char* size;
  } cases[] = {{"na_letter", false, "612 x 792"}, {"iso_a3", false, "842 x 1191"}, {"iso_a4", true, "842 x 595"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.paper) + (c.landscape ? " landscape" : ""));
    ThePrintSession() = PrintSession{};
    RowPrinter printer;
    RowPage attached = Row("Allegato", "<HTML><BODY><iframe src=\"%url%\"></iframe></BODY></HTML>");
    attached.hasAttachment = true;
    attached.attachmentBytes = SmallPdf("Testo del documento allegato");
    attached.attachmentExtension = "pdf";
    printer.ports.pages = {Row("Uno", ArticlePage(1)), attached};
    const std::string file = out_ + c.paper + (c.landscape ? "-landscape" : "") + ".pdf";
    PrintDialogAnswerer dialog({.outputFile = file,
                                .paper = c.paper,
                                .landscape = c.landscape,
                                .photo = kShots + "/print-dialog-" + c.paper + ".png"});
    ASSERT_TRUE(printer.PrintAll());
    ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(file) && PdfPageCount(file) == 2; }, 10000));
    // Each sheet's size in whole points.
    const std::string info = Shell("pdfinfo -f 1 -l 2 '" + file + "' 2>/dev/null");
    const std::regex size(R"re(Page +\d+ size: +([\d.]+) x ([\d.]+) pts)re");
    int sized = 0;
    for (std::sregex_iterator it(info.begin(), info.end(), size), end; it != end; ++it, ++sized)
      EXPECT_EQ(std::to_string(std::lround(std::stod((*it)[1]))) + " x " + std::to_string(std::lround(std::stod((*it)[2]))),
                c.size)
          << info;
    EXPECT_EQ(sized, 2) << info;
    Shell("pdftoppm -r 30 -png '" + file + "' '" + kShots + "/printed-paper-" + c.paper + (c.landscape ? "-landscape" : "") + "'");
    const auto sheets = PdfWords(file);
    ASSERT_EQ(sheets.size(), 2u);
    const double height = std::stod(std::string(c.size).substr(std::string(c.size).find('x') + 2));
    for (size_t sheet = 0; sheet < sheets.size(); ++sheet) {
      SCOPED_TRACE("sheet " + std::to_string(sheet + 1));
      double head = -1, foot = -1, bodyTop = 1e9, bodyBottom = -1;
      std::string body;
      for (const Word& w : sheets[sheet])
        if (w.text == "PIEDE") foot = w.top;
      for (const Word& w : sheets[sheet]) {
        if (w.text == "TESTATA" || w.text == "destra") head = std::max(head, w.bottom);
        else if (std::abs(w.top - foot) > 2)  // the footer line holds the print's number too
          bodyTop = std::min(bodyTop, w.top), bodyBottom = std::max(bodyBottom, w.bottom), body += w.text + " ";
      }
      EXPECT_GT(head, 0) << "no header";
      EXPECT_LT(head, 0.45 * 72) << "the header is not in the top margin of this paper";
      EXPECT_GT(foot, height - 0.45 * 72) << "the footer is not in the bottom margin of this paper";
      EXPECT_LE(head, bodyTop);
      EXPECT_LE(bodyBottom, foot);
      if (sheet == 1) {
        EXPECT_NE(body.find("Testo del documento allegato"), std::string::npos) << body;
      }
    }
  }
}

// A small PDF document with one line of text (an article stored as a PDF file).
std::string SmallPdf(const std::string& text) {
  HPDF_Doc doc = HPDF_New(nullptr, nullptr);
  HPDF_Page page = HPDF_AddPage(doc);
  HPDF_Page_SetSize(page, HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT);
  HPDF_Page_BeginText(page);
  HPDF_Page_SetFontAndSize(page, HPDF_GetFont(doc, "Helvetica", nullptr), 14);
  HPDF_Page_TextOut(page, 72, 700, text.c_str());
  HPDF_Page_EndText(page);
  const std::string path = PrivateTempFolder() + "small-fixture.pdf";
  HPDF_SaveToFile(doc, path.c_str());
  HPDF_Free(doc);
  std::string bytes = ReadWholeFile(path).value_or("");
  ::unlink(path.c_str());
  return bytes;
}

std::string SmallPng() {
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  wxImage image(40, 30);
  image.SetRGB(wxRect(0, 0, 40, 30), 200, 40, 40);
  wxMemoryOutputStream out;
  image.SaveFile(out, wxBITMAP_TYPE_PNG);
  std::string bytes(out.GetLength(), '\0');
  out.CopyTo(bytes.data(), bytes.size());
  return bytes;
}

// One row of each kind the article list holds: each prints what the article pane
// shows for it, or a page that names the article and says its file cannot be printed
// here; never the page of the article before it.
TEST_F(PrintDialogTest, EachKindOfStoredArticlePrintsItselfOrANoticeNamingIt) {
  ::setenv("CLIPVANE_PRINT_TO_PDF", out_.c_str(), 1);
  RowPrinter printer;
  struct Kind {
    const char* title;
    const char* extension;  // "" for a page
    std::string bytes;
    const char* printed;    // what the sheet says
  } kinds[] = {
      {"Pagina web", "", "", "Il testo 1 dell'articolo."},
      {"Fotografia", "png", SmallPng(), ""},
      {"Documento PDF", "pdf", SmallPdf("Testo del documento PDF allegato"), "Testo del documento PDF allegato"},
      {"Appunti", "txt", "Appunti in testo semplice.", "Appunti in testo semplice."},
      {"Lettera", "doc", "\xD0\xCF\x11\xE0 word document", "non pu"},
      {"Testo formattato", "rtf", "{\\rtf1\\ansi Testo RTF}", "non pu"},
      {"Foglio di calcolo", "xls", "\xD0\xCF\x11\xE0 sheet", "non pu"},
  };
  for (const Kind& k : kinds) {
    RowPage page = Row(k.title, ArticlePage(1));
    if (*k.extension) {
      page.page = "<HTML><BODY><iframe src=\"%url%\"></iframe></BODY></HTML>";
      if (std::string(k.extension) == "png") page.page = "<HTML><BODY><img src=\"%url%\" border=0></BODY></HTML>";
      page.hasAttachment = true;
      page.attachmentBytes = k.bytes;
      page.attachmentExtension = k.extension;
    }
    printer.ports.pages.push_back(page);
  }
  std::string pdf;
  ASSERT_NO_FATAL_FAILURE(PrintToPdf(printer, pdf));
  Shell("pdftoppm -r 40 -png '" + pdf + "' '" + kShots + "/printed-kinds'");
  ASSERT_EQ(PdfPageCount(pdf), static_cast<int>(std::size(kinds))) << PdfText(pdf);
  for (size_t i = 0; i < std::size(kinds); ++i) {
    const Kind& k = kinds[i];
    SCOPED_TRACE(k.title);
    const int sheet = static_cast<int>(i) + 1;
    const std::string text = PdfText(pdf, sheet);
    EXPECT_NE(text.find(k.printed), std::string::npos) << text;
    if (std::string(k.printed) == "non pu") {
      EXPECT_NE(text.find(k.title), std::string::npos) << "the notice names the article: " << text;
      EXPECT_NE(text.find(std::string(".") + k.extension), std::string::npos) << text;
    }
    if (i > 0) {
      EXPECT_EQ(text.find("Il testo 1"), std::string::npos) << "another article's page: " << text;
    }
    const std::string images = Shell("pdfimages -list -f " + std::to_string(sheet) + " -l " + std::to_string(sheet) +
                                     " '" + pdf + "' 2>/dev/null");
    const bool picture = std::count(images.begin(), images.end(), '\n') > 2;
    EXPECT_EQ(picture, std::string(k.extension) == "png") << images;
  }
}

// Six selected articles, each page under its heading with its number (as the header
// template gives it): the second a page with a picture of 5 MB written into it and the
// fifth a page of 6.3 MB (72 000 cells), both more than the print view reads of a page
// file; the third a stored file that cannot be printed here. A page too large is
// printed as the article pane shows it, cut with a line that says so (the second: its
// text), or, when even that is more than the view can hold, as a notice in the
// program's words that says it is too large; and every notice carries its article's
// heading and number, as every article's first sheet does: the headings go # 1 to # 6.
TEST_F(PrintDialogTest, APageTooLargeToReadPrintsCutAndEveryNoticeCarriesItsArticlesHeading) {
  ::setenv("CLIPVANE_PRINT_TO_PDF", out_.c_str(), 1);
  RowPrinter printer;
  const auto heading = [](int n) {
    return "<div><b>Rassegna Economia</b> - Articolo numero " + std::to_string(n) + " - # " + std::to_string(n) +
           "</div>";
  };
  for (int n = 1; n <= 6; ++n) {
    RowPage row = Row("Articolo numero " + std::to_string(n), "");
    row.heading = heading(n);
    row.page = "<html><body>" + row.heading + "<p>Il testo " + std::to_string(n) + " dell'articolo.</p>";
    if (n == 3) {
      row.page = "<HTML><BODY><iframe src=\"%url%\"></iframe></BODY></HTML>";
      row.hasAttachment = true;
      row.attachmentBytes = "\xD0\xCF\x11\xE0 word document";
      row.attachmentExtension = "doc";
    }
    if (n == 2) row.page += "<img src=\"data:image/png;base64," + std::string(5u << 20, 'A') + "\">";
    if (n == 5) {
      row.page += "<table border=1>";
      for (int cell = 0; cell < 72000;) {
        row.page += "<tr>";
        for (int i = 0; i < 12; ++i, ++cell)
          row.page += "<td>La cella numero " + std::to_string(cell) + " con un testo di qualche parola in piu per la riga</td>";
        row.page += "</tr>\n";
      }
      row.page += "</table><p>Fine della stampa</p>";
      ASSERT_GT(row.page.size(), kMaxLocalPageBytes);
    }
    if (!row.hasAttachment) row.page += "</body></html>";
    printer.ports.pages.push_back(row);
  }
  std::string pdf;
  ASSERT_NO_FATAL_FAILURE(PrintToPdf(printer, pdf));
  const std::string text = PdfText(pdf);
  EXPECT_EQ(text.find("of the program"), std::string::npos) << "the page server's words on paper";
  size_t at = 0;
  std::vector<size_t> headings;
  for (int n = 1; n <= 6; ++n) {
    const size_t found = text.find("Articolo numero " + std::to_string(n) + " - # " + std::to_string(n), at);
    EXPECT_NE(found, std::string::npos) << "no heading # " << n << " after the one before:\n" << text.substr(0, 2000);
    if (found == std::string::npos) return;
    headings.push_back(found);
    at = found + 1;
  }
  const std::string second = text.substr(headings[1], headings[2] - headings[1]);
  EXPECT_NE(second.find("Il testo 2 dell"), std::string::npos) << second;
  EXPECT_NE(second.find("stampati soltanto i primi"), std::string::npos) << second;
  const std::string third = text.substr(headings[2], headings[3] - headings[2]);
  EXPECT_NE(third.find("non pu"), std::string::npos) << third;
  const std::string fifth = text.substr(headings[4], headings[5] - headings[4]);
  const bool cut = fifth.find("La cella numero 0 ") != std::string::npos;
  std::printf("the page of 72 000 cells printed %s (%zu sheets in all)\n", cut ? "cut" : "as a notice",
              static_cast<size_t>(PdfPageCount(pdf)));
  EXPECT_NE(fifth.find("troppo grande"), std::string::npos) << fifth.substr(0, 600);
  if (cut) {
    EXPECT_NE(fifth.find("stampati soltanto i primi"), std::string::npos) << fifth.substr(0, 600);
    EXPECT_EQ(fifth.find("Fine della stampa"), std::string::npos);
  } else {
    EXPECT_NE(fifth.find("non pu"), std::string::npos) << fifth.substr(0, 600);
  }
}

// Articles printed as stored files among the rows (an HTML file and a text file
// printed as they are, PDF documents), also a PDF first: every article's first sheet
// carries its heading with its number, the stored files' above them, so that the
// numbers go 1 to n in the order printed.
TEST_F(PrintDialogTest, StoredFilesAmongTheRowsCarryTheirNumbersAndTheNumbersGoOneToN) {
  const auto heading = [](int n) {
    return "<div><b>Rassegna Economia</b> \xB7 Articolo numero " + std::to_string(n) + " \xB7 # " + std::to_string(n) +
           "</div>";
  };
  const struct {
    const char* name;
    std::vector<std::string> kinds;  // "" a page, else the stored file's extension
  } cases[] = {
      {"files among the rows", {"", "htm", "pdf", "", "txt", ""}},
      {"a PDF first", {"pdf", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ThePrintSession() = PrintSession{};
    ::setenv("CLIPVANE_PRINT_TO_PDF", out_.c_str(), 1);
    RowPrinter printer;
    for (size_t i = 0; i < c.kinds.size(); ++i) {
      const int n = static_cast<int>(i) + 1;
      RowPage row = Row("Articolo numero " + std::to_string(n), "");
      row.heading = heading(n);
      const std::string& kind = c.kinds[i];
      const std::string text = "Il testo " + std::to_string(n) + " dell'articolo.";
      if (kind.empty()) {
        row.page = "<html><body>" + row.heading + "<p>" + text + "</p></body></html>";
      } else {
        row.page = "<HTML><BODY><iframe src=\"%url%\"></iframe></BODY></HTML>";
        row.hasAttachment = true;
        row.attachmentExtension = kind;
        row.attachmentBytes = kind == "pdf"   ? SmallPdf(text)
                              : kind == "htm" ? "<html><body><p>" + text + "</p></body></html>"
                                              : text;
      }
      printer.ports.pages.push_back(row);
    }
    std::string pdf;
    ASSERT_NO_FATAL_FAILURE(PrintToPdf(printer, pdf));
    MakeDirs(kShots);
    Shell("pdftoppm -r 80 -png -l 3 '" + pdf + "' '" + kShots + "/printed-stored-files-" +
          std::to_string(c.kinds.size()) + "'");
    const std::string text = PdfText(pdf);
    size_t at = 0;
    for (size_t i = 0; i < c.kinds.size(); ++i) {
      const int n = static_cast<int>(i) + 1;
      const size_t found = text.find("Articolo numero " + std::to_string(n) + " \xC2\xB7 # " + std::to_string(n), at);
      EXPECT_NE(found, std::string::npos) << "no heading # " << n << " after the one before (" << c.kinds[i]
                                          << "):\n" << text.substr(0, 2500);
      if (found == std::string::npos) break;
      const size_t body = text.find("Il testo " + std::to_string(n) + " dell", found);
      EXPECT_NE(body, std::string::npos) << "the article's text after its heading # " << n;
      at = found + 1;
    }
  }
}

// Pages too large to print whole whose weight lies before their text (a head of 4.6 MB
// of style, an attribute value of 5 MB) and a page of 4.7 MB stored in UTF-16 (built, as
// the article pane builds it, in UTF-8 behind its mark, its heading too): each prints
// under its heading, with its number, the line that says it is cut right under the
// heading and in the page's own encoding, and its text; the figure of the line never
// claims more than what is printed.
TEST_F(PrintDialogTest, APageWhoseWeightLiesBeforeItsTextPrintsItsTextUnderItsHeading) {
  ::setenv("CLIPVANE_PRINT_TO_PDF", out_.c_str(), 1);
  RowPrinter printer;
  const auto heading = [](int n) {
    return "<div><b>Rassegna Economia</b> \xB7 Articolo numero " + std::to_string(n) + " \xB7 # " + std::to_string(n) +
           "</div>";
  };
  const std::string paragraphs = ThirtyParagraphs();
  std::string utf16Text;
  while (utf16Text.size() < (4700u << 10)) utf16Text += "<p>Una frase della notizia dalla citt\xC3\xA0.</p>\n";
  struct Page {
    std::string before, after;  // around the heading
  } pages[] = {
      {"<html><head><title>Uno</title></head><body>", "<p>Il testo 1 dell'articolo.</p></body></html>"},
      {"<html><head><title>Stile</title>" + MegabytesOfStyle() + "</head><body>", paragraphs + "</body></html>"},
      {"<html><body>", "<div title=\"" + MegabytesOfWords() + "\">" + paragraphs + "</div></body></html>"},
      {"\xEF\xBB\xBF<html><head><meta charset=\"utf-16\"></head><body>", utf16Text + "</body></html>"},
  };
  for (int n = 1; n <= 4; ++n) {
    RowPage row = Row("Articolo numero " + std::to_string(n), "");
    row.heading = heading(n);
    const Page& p = pages[n - 1];
    // The heading of a page in UTF-8 is in UTF-8 there, as the page builder puts it.
    row.page = p.before + (n == 4 ? Cp1252ToUtf8(row.heading) : row.heading) + p.after;
    printer.ports.pages.push_back(row);
  }
  std::string pdf;
  ASSERT_NO_FATAL_FAILURE(PrintToPdf(printer, pdf));
  MakeDirs(kShots);
  Shell("pdftoppm -r 40 -png -l 8 '" + pdf + "' '" + kShots + "/printed-weight-before-text'");
  const std::string text = PdfText(pdf);
  std::vector<size_t> headings;
  for (int n = 1; n <= 4; ++n) {
    const size_t found = text.find("Articolo numero " + std::to_string(n) + " \xC2\xB7 # " + std::to_string(n),
                                   headings.empty() ? 0 : headings.back() + 1);
    EXPECT_NE(found, std::string::npos) << "no heading # " << n << ":\n" << text.substr(0, 3000);
    if (found == std::string::npos) return;
    headings.push_back(found);
  }
  headings.push_back(text.size());
  const std::string line = "Questo articolo \xC3\xA8 troppo grande per essere stampato per intero";
  for (int n = 2; n <= 4; ++n) {
    SCOPED_TRACE("article " + std::to_string(n));
    const std::string article = text.substr(headings[n - 1], headings[n] - headings[n - 1]);
    const size_t cutLine = article.find(line);
    EXPECT_NE(cutLine, std::string::npos) << article.substr(0, 800);
    EXPECT_EQ(article.find("\xEF\xBF\xBD"), std::string::npos) << "a stray character: " << article.substr(0, 800);
    if (n < 4) {
      for (int k = 1; k <= 30; ++k) EXPECT_NE(article.find(ParagraphText(k)), std::string::npos) << k;
      // The figure: what is printed, a few kilobytes, never the 2048 KB of the size.
      const std::regex figure(R"re(primi (\d+) (KB|byte))re");
      std::smatch m;
      ASSERT_TRUE(std::regex_search(article, m, figure)) << article.substr(0, 800);
      EXPECT_LT(std::stoul(m[1]) * (m[2] == "KB" ? 1024u : 1u), 64u << 10) << m[0];
    } else {
      EXPECT_NE(article.find("Una frase della notizia dalla citt\xC3\xA0."), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace cv::test
