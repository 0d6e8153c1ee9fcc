// Every output of one review from real tables: the printed review (index and pages),
// the review mailed as HTML and as MHTML, the MHTML, PDF, CSV and compiled-help
// exports, a published page, and the single-article outputs (a printed row, "Invia
// articolo", "Salva come"). Each is written from templates that hold every
// placeholder, and none may reach the output; and all of them number the articles
// alike and list them in the one order of the review (each output's own grouping
// aside).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>

#include "app/program_review_export.h"
#include "doc_test_util.h"
#include "export/default_templates.h"
#include "export/docs/chm_export.h"
#include "export/docs/doc_export_jobs.h"
#include "export/jobs/csv_export.h"
#include "export/jobs/print_ports.h"
#include "export/print_loop.h"
#include "mail/publish_engine.h"
#include "mail/publish_run.h"
#include "mail/publish_storage.h"
#include "mail/review_mail.h"
#include "mail_fakes.h"
#include "pages/page_helpers.h"
#include "panes/article_page.h"
#include "panes_fixture.h"
#include "shipped_templates.h"
#include "platform/files.h"
#include "store/options_data.h"
#include "store/registry.h"
#include "store/registry_settings.h"
#include "store/smtp_settings.h"

namespace cv::test {
namespace {

// The placeholders of the page templates (the "#hideuser" markers are comments that
// stay while the identity is shown, and are not among them).
const char* const kPlaceholders[] = {"#Progr", "#Paper", "#Url", "#Date", "#Title", "#Query", "#View",
                                     "#Categ", "#sez", "#logo", "#CompanyName", "#UserName", "#UserMail",
                                     "#UserDivision", "#AdSpace", "#Author", "#progr#", "#hidead"};

std::string PlaceholdersLeft(const std::string& text) {
  std::string left;
  for (const char* p : kPlaceholders)
    if (text.find(p) != std::string::npos) left += std::string(left.empty() ? "" : ", ") + p;
  return left;
}

// The article template: the shipped one and a line with every placeholder, and the
// number and title where the test reads them back.
const char* const kEveryPlaceholder =
    "<div class=\"cvnum\">#Progr|#Title</div>\n"
    "<div><!-- #hideuser -->#UserName<!-- #hideuser --><!-- #hidead -->#AdSpace<!-- #hidead -->"
    "#Progr #Paper #Url #Date #Title #Query #View #Categ #sez #logo #CompanyName #UserName #UserMail "
    "#UserDivision #AdSpace #Author</div>\n";

// (number, title) of each article header, in the order they stand in `text`; a page
// of a mailed review carries the bare number, the others "# n".
std::vector<std::pair<int, std::string>> Headers(const std::string& text) {
  std::vector<std::pair<int, std::string>> found;
  const std::regex header(R"re(<div class="cvnum">(?:# )?(\d+)\|([^<]*)</div>)re");
  for (std::sregex_iterator it(text.begin(), text.end(), header), end; it != end; ++it)
    found.emplace_back(std::stoi((*it)[1]), (*it)[2]);
  return found;
}

// (number, title) of each line of an index page composed from the shipped body.
std::vector<std::pair<int, std::string>> IndexLines(const std::string& text) {
  std::vector<std::pair<int, std::string>> found;
  const std::regex line(R"re(<li>(\d+)\. <a href="[^"]*">([^<]*)</a>)re");
  for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it)
    found.emplace_back(std::stoi((*it)[1]), (*it)[2]);
  return found;
}

std::string DecodeQuotedPrintable(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '=' || i + 2 >= text.size()) {
      out += text[i];
      continue;
    }
    if (text[i + 1] == '\r' && text[i + 2] == '\n') {
      i += 2;
    } else if (std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The titles of `titles` in the order they first stand in `text`.
std::vector<std::string> InTextOrder(const std::string& text, std::vector<std::string> titles) {
  std::sort(titles.begin(), titles.end(),
            [&](const std::string& a, const std::string& b) { return text.find(a) < text.find(b); });
  return titles;
}

std::vector<std::string> TitlesOf(const std::vector<std::pair<int, std::string>>& numbered) {
  std::vector<std::string> titles;
  for (const auto& [n, title] : numbered) titles.push_back(title);
  return titles;
}

class ReviewOutputs : public PanesFixture {
 protected:
  void SetUp() override {
    PanesFixture::SetUp();
    templates_.emplace(dir_);
    ASSERT_TRUE(templates_->Installed());
    savedKeys_ = g_Settings.groupBy;
    g_Settings.groupBy = kDefaultGroupKeys;  // date, then filter: the index's groups
    g_Options.hideIdentity = 0;
    g_Options.noPublishErr = 0;
    g_Options.userName = "Anna";
    g_Options.company = "Redazione";
    ASSERT_TRUE(WriteFileAtomic(dir_ + "article.html", DefaultTemplateText("article.html") + kEveryPlaceholder));
    ASSERT_TRUE(WriteFileAtomic(dir_ + "head.html",
                                DefaultTemplateText("head.html") + "<p>#Date #logo #CompanyName #UserName</p>\n"));
    review_ = AddReview("Economia");
    // Stored in the order of the export's walk (source, then day): the review's one
    // order (day, then source, then title) differs from it, and so does the order of
    // titles alone.
    const int64_t monday = Day(2024, 3, 4), tuesday = Day(2024, 3, 5);
    articles_ = {{"Zeta", "Il Sole", monday}, {"Alfa", "Il Sole", tuesday}, {"Beta", "La Stampa", monday},
                 {"Delta", "La Stampa", tuesday}};
    for (const Stored& a : articles_) {
      recnos_.push_back(AddArticle({.review = review_, .date = a.date, .title = a.title,
                                    .url = "https://news.example/" + a.title, .source = a.source,
                                    .text = "<html><body><p>Testo di " + a.title + ".</p></body></html>"}));
    }
    AddFilter(40, "Tutti", true, {});
  }
  void TearDown() override {
    templates_.reset();
    g_Settings.groupBy = savedKeys_;
    PanesFixture::TearDown();
  }

  struct Stored {
    std::string title, source;
    int64_t date;
  };
  // The review's one order: by day, then source, then title; each article's number is
  // its place in it.
  const std::vector<std::string> kOneOrder = {"Zeta", "Beta", "Alfa", "Delta"};
  std::map<std::string, int> OneNumbering() const {
    std::map<std::string, int> numbers;
    for (size_t i = 0; i < kOneOrder.size(); ++i) numbers[kOneOrder[i]] = static_cast<int>(i) + 1;
    return numbers;
  }
  std::vector<std::string> InSource(const std::vector<std::string>& order, const std::string& source) const {
    std::vector<std::string> out;
    for (const std::string& t : order)
      for (const Stored& a : articles_)
        if (a.title == t && a.source == source) out.push_back(t);
    return out;
  }

  // The review printed: its index page and its pages, as the print list holds them.
  struct Printed {
    std::string index;
    std::vector<std::string> pages;
  };
  Printed PrintedReview() {
    Printed out;
    const std::string folder = MakeTempFolder();
    ProgramReviewPrintPorts ports;
    EntryList entries;
    EXPECT_TRUE(ports.ExportReviewHtml(folder, 40, -1, false, false, false, entries));
    const std::vector<ReviewPrintItem> list = ReviewPrintList(
        entries, ReviewPrintChoice::kIndexAndArticles, ports.Keys(),
        [&](const CEntry& e, int key) { return ports.GroupKeyText(e, key); });
    EXPECT_TRUE(ports.ComposeIndexPage(list.at(0).file, entries, false));
    out.index = ReadFileToString(list[0].file);
    for (size_t i = 1; i < list.size(); ++i) out.pages.push_back(ReadFileToString(list[i].file));
    RemoveTempFolder(folder);
    return out;
  }

  // The review mailed without anybody at the screen; what the message carried.
  testing::SentMail Mailed(bool mhtml) {
    WriteRegistryDword(RegRoot::CurrentUser, kSmtpKey, "bSmtp", 0);
    testing::FakeTransports transports;
    testing::FakeWindows windows;
    ProgramReviewExport exporter;
    ReviewMailEnvironment env;
    env.exporter = &exporter;
    std::atomic<bool> unattended{true};
    env.unattended = &unattended;
    ReviewMailer mailer(env);
    CAutoEmail entry;
    entry.enabled = true;
    entry.filterId = 40;
    entry.recipients = "anna@example.org";
    entry.subject = "Rassegna";
    entry.indexOnly = false;
    entry.mhtml = mhtml;
    entry.highlight = false;
    mailer.SendReviewByMail(40, -1, &entry);
    EXPECT_EQ(transports.sent.size(), 1u);
    return transports.sent.empty() ? testing::SentMail{} : transports.sent[0];
  }

  // The list row of a stored article, as the row cache fills it.
  ListRowRecord RowOf(size_t i) const {
    ListRowRecord row{};
    const Stored& a = articles_[i];
    std::strncpy(row.title, a.title.c_str(), sizeof row.title - 1);
    std::strncpy(row.paper, a.source.c_str(), sizeof row.paper - 1);
    std::strncpy(row.url, ("https://news.example/" + a.title).c_str(), sizeof row.url - 1);
    std::strncpy(row.reviewName, "Economia", sizeof row.reviewName - 1);
    row.date = a.date;
    row.recno = recnos_[i];
    row.reviewId = review_;
    return row;
  }

  std::optional<ShippedTemplates> templates_;
  GroupKeys savedKeys_{};
  int32_t review_ = 0;
  std::vector<Stored> articles_;
  std::vector<int32_t> recnos_;
};

TEST_F(ReviewOutputs, NoTemplatePlaceholderReachesAnyOutput) {
  std::map<std::string, std::string> outputs;  // what each output wrote, by name

  const Printed printed = PrintedReview();
  outputs["printed review: index"] = printed.index;
  for (size_t i = 0; i < printed.pages.size(); ++i) outputs["printed review: page " + std::to_string(i + 1)] = printed.pages[i];
  ASSERT_EQ(printed.pages.size(), 4u);

  const testing::SentMail html = Mailed(false);
  for (size_t i = 0; i < html.names.size(); ++i) outputs["mailed review (HTML): " + html.names[i]] = html.contents[i];
  const testing::SentMail mhtml = Mailed(true);
  ASSERT_EQ(mhtml.contents.size(), 1u);
  outputs["mailed review (MHTML)"] = DecodeQuotedPrintable(mhtml.contents[0]);

  const DocExportResult exported = ExportMhtmlDocument(ProgramHtmlExport(), 40, -1, dir_ + "out.mhtml");
  ASSERT_EQ(exported.outcome, DocExportResult::kDone) << exported.message;
  outputs["MHTML export"] = DecodeQuotedPrintable(ReadFileToString(dir_ + "out.mhtml"));

  {
    const std::string folder = MakeTempFolder();
    EntryList entries;
    std::string error;
    ASSERT_TRUE(ProgramHtmlExport()(folder, 40, -1, true, false, entries, &error)) << error;
    std::string contents;
    bool written = false;
    BuildChmContents(contents, entries, folder, ChmGrouping::Program(g_Settings.groupBy), &written);
    for (size_t i = 1; i < entries.size(); ++i)
      outputs["compiled help: " + entries[i].title] = ReadFileToString(entries[i].pageFile);
    RemoveTempFolder(folder);
  }

  // The outputs of single articles: a printed row, "Invia articolo" and "Salva come"
  // build the page with the header, each numbering it by its place among theirs.
  for (size_t i = 0; i < articles_.size(); ++i)
    outputs["one article: " + articles_[i].title] =
        BuildArticlePageDetailed(RowOf(i), true, false, true, nullptr, static_cast<int>(i) + 1).page;

  CCache::CListRow row;
  row.title = "Zeta";
  row.url = "https://news.example/Zeta";
  row.source = "Il Sole";
  row.section = "Economia";
  row.text = "<html><body><p>Testo.</p></body></html>";
  row.date = articles_[0].date;
  outputs["published page"] =
      ComposePublishedPage(row, "Tutti", "Economia", "", ReadFileToString(dir_ + "article.html"), PublishOptions{}, 1);

  for (const auto& [name, text] : outputs) {
    EXPECT_FALSE(text.empty()) << name;
    EXPECT_EQ(PlaceholdersLeft(text), "") << name;
  }
  // The single articles carry their number where "#Progr" stood.
  EXPECT_EQ(Headers(outputs["one article: Beta"]), (std::vector<std::pair<int, std::string>>{{3, "Beta"}}));
}

TEST_F(ReviewOutputs, OneNumberingAndOneOrderInEveryOutput) {
  const std::map<std::string, int> numbers = OneNumbering();
  // Where an output numbers its articles, each title must carry its number; where it
  // lists them, they come in the one order (within each of the output's own groups).
  auto numbered = [&](const std::vector<std::pair<int, std::string>>& got, const std::string& output) {
    ASSERT_EQ(got.size(), 4u) << output;
    for (const auto& [n, title] : got) EXPECT_EQ(n, numbers.at(title)) << output << ": " << title;
  };

  const Printed printed = PrintedReview();
  numbered(IndexLines(printed.index), "printed index");
  EXPECT_EQ(TitlesOf(IndexLines(printed.index)), kOneOrder) << "printed index";
  std::string pages;
  for (const std::string& p : printed.pages) pages += p;
  numbered(Headers(pages), "printed pages");
  EXPECT_EQ(TitlesOf(Headers(pages)), kOneOrder) << "printed pages";

  const testing::SentMail html = Mailed(false);
  std::string mailedPages, mailedIndex;
  for (size_t i = 0; i < html.names.size(); ++i)
    (html.names[i].rfind("Index_", 0) == 0 ? mailedIndex : mailedPages) += html.contents[i];
  numbered(IndexLines(mailedIndex), "mailed index");
  numbered(Headers(mailedPages), "mailed pages");

  for (const auto& [name, mhtml] :
       std::vector<std::pair<std::string, std::string>>{{"mailed MHTML", DecodeQuotedPrintable(Mailed(true).contents.at(0))},
                                                        {"MHTML export", [&] {
                                                           ExportMhtmlDocument(ProgramHtmlExport(), 40, -1, dir_ + "o.mhtml");
                                                           return DecodeQuotedPrintable(ReadFileToString(dir_ + "o.mhtml"));
                                                         }()}}) {
    numbered(Headers(mhtml), name);
    // Grouped by source in its index and parts, each source in the one order.
    for (const char* source : {"Il Sole", "La Stampa"})
      EXPECT_EQ(InSource(TitlesOf(Headers(mhtml)), source), InSource(kOneOrder, source)) << name << ": " << source;
  }

  ASSERT_EQ(ExportPdfDocument(ProgramHtmlExport(), 40, -1, dir_ + "out.pdf", false).outcome, DocExportResult::kDone);
  const std::string pdfArticles = RunTool("pdftotext -f 2 '" + dir_ + "out.pdf' - 2>/dev/null");
  EXPECT_EQ(InTextOrder(pdfArticles, kOneOrder), kOneOrder) << "PDF: " << pdfArticles;

  ASSERT_EQ(ExportFilterCsv(dir_ + "out.csv", 40, -1, false).outcome, CsvExportResult::kWritten);
  const std::string csv = ReadFileToString(dir_ + "out.csv");
  for (const char* source : {"Il Sole", "La Stampa"})
    EXPECT_EQ(InSource(InTextOrder(csv, kOneOrder), source), InSource(kOneOrder, source)) << "CSV: " << source;

  {
    // Published into a local web folder: its article pages number the articles as the
    // other outputs do, though the publication walks them in the export's order.
    const std::string web = MakeTempFolder();
    PublishConfig config;
    config.localMode = true;
    config.webFolder = web + "/";
    LocalFolderStorage storage(config);
    ArticleTablePublishSource source;
    ComposerPublishIndex composer;
    PublishEnvironment env;
    env.source = &source;
    env.composer = &composer;
    env.storage = &storage;
    env.options.noHigh = env.options.noAbstract = true;
    env.articleTemplatePath = dir_ + "article.html";
    env.articleTemplate = ReadFileToString(env.articleTemplatePath);
    PublishParams params;
    params.filterId = 40;
    params.date = articles_[0].date;
    PublishReview(params, env);
    std::string published;
    for (const auto& file : std::filesystem::recursive_directory_iterator(web))
      if (file.is_regular_file() && file.path().filename().string().rfind("Art", 0) == 0)
        published += ReadFileToString(file.path().string());
    numbered(Headers(published), "published pages");
    RemoveTempFolder(web);
  }

  const std::string folder = MakeTempFolder();
  EntryList entries;
  std::string error;
  ASSERT_TRUE(ProgramHtmlExport()(folder, 40, -1, true, false, entries, &error)) << error;
  std::string contents;
  BuildChmContents(contents, entries, folder, ChmGrouping::Program(g_Settings.groupBy), nullptr);
  std::string chmPages;
  for (size_t i = 1; i < entries.size(); ++i) chmPages += ReadFileToString(entries[i].pageFile);
  numbered(Headers(chmPages), "compiled help");
  EXPECT_EQ(TitlesOf(Headers(chmPages)), kOneOrder) << "compiled help";
  RemoveTempFolder(folder);
}

}  // namespace
}  // namespace cv::test
