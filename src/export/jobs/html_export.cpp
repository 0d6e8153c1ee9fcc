/*
 * Exports the articles of one or more walks as page files, attachment files and a list of records.
 * ExportReviewHtml takes the lock, selects the walks and hands them to ExportRowsHtml, which pulls
 * rows from the source, drops unwanted ones, fills the header template, builds and writes each
 * page and adds its entry. One unique name and one running number serve all walks of an export,
 * which keeps the file names distinct. Entries added before a failure stay in the list, so that
 * the caller can pass it to DeleteEntryFiles.
 */
#include "export/jobs/html_export.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <set>

#include "retrieval/article_job.h"
#include "export/default_templates.h"
#include "pages/browser_pages.h"
#include "pages/page_helpers.h"
#include "panes/article_page.h"
#include "panes/show_article.h"
#include "retrieval/page_prepare.h"
#include "reviews/html_text.h"
#include "reviews/query_lock.h"
#include "reviews/view_data.h"
#include "store/locale_date.h"
#include "store/options_data.h"

namespace cv {
namespace {

// The extension of the exported pages.
constexpr const char* kExportPageExtension = "htm";

// The reload placeholder the download run stores for a page it could not fetch.
constexpr std::string_view kReloadPlaceholder = "<a href=\"app:ricarica\">";

// The article header from the template. Every value is escaped for attributes (the
// template may put any of them in one) and the address kept only when it is a web one.
std::string FillHeader(const std::string& pageTemplate, const CCache::CListRow& row, const std::string& reviewName,
                       const std::string& filterName, int number, bool numberedByCaller) {
  // Both cuts work on the raw template, before any article text is filled in, so a title that
  // happens to hold a marker takes no part in them.
  std::string header = pageTemplate;
  if (g_Options.hideIdentity > 0) CutMarkerPair(header, "<!-- #hideuser -->");
  CutMarkerPair(header, "<!-- #hidead -->");
  std::vector<Placeholder> fields = {
      {"#Paper", EscapeHtmlAttribute(row.source)},
      {"#Url", IsWebAddress(row.url) ? EscapeHtmlAttribute(row.url) : std::string()},
      {"#Date", EscapeHtmlAttribute(LocalShortDate(row.date))},
      {"#Title", EscapeHtmlAttribute(row.title)},
      // The template is the one publishing fills too: its author is filled here as well.
      {"#Author", EscapeHtmlAttribute(row.author)},
      {"#Query", EscapeHtmlAttribute(reviewName)},
      {"#View", EscapeHtmlAttribute(filterName)},
      {"#Categ", EscapeHtmlAttribute(row.categoryName)},
      {"#sez", EscapeHtmlAttribute(row.section)},
  };
  if (!numberedByCaller) fields.push_back({"#Progr", "# " + std::to_string(number)});
  for (Placeholder& p : IdentityPlaceholders(CurrentPageIdentity())) fields.push_back(std::move(p));
  return FillPlaceholders(header, fields);
}

// The abstract as a comment: a "-->" inside it would end the comment early.
std::string AbstractComment(std::string abstract) {
  ReplaceAll(abstract, "-->", " ->");
  return "<!-- ABSTRACT:" + abstract + " -->";
}

}  // namespace

CEntry EntryOf(const CCache::CListRow& row, const std::string& reviewName, const std::string& filterName,
               bool articleDate) {
  CEntry e;
  e.title = row.title;
  e.url = row.url;
  e.source = row.source;
  e.review = reviewName;
  e.filter = filterName;
  e.section = row.section;
  e.category = row.categoryName;
  e.relevance = row.relevance;
  e.date = articleDate ? row.artDate : row.date;
  return e;
}

std::string ExportFileName(const std::string& uniqueName, int number, const std::string& extension) {
  char digits[16];
  // Zero padding makes names sort in number order: 7 becomes 00007. A number above 99999 just
  // grows wider.
  std::snprintf(digits, sizeof digits, "%05d", number);
  return "Art_" + uniqueName + "_" + digits + "." + extension;
}

void DeleteEntryFiles(const std::vector<CEntry>& entries) {
  for (const CEntry& e : entries) {
    // Index-only records have no page file. The result of unlink is not looked at, so a file that
    // was never written, such as an index page not yet composed, is no error.
    if (!e.pageFile.empty()) ::unlink(e.pageFile.c_str());
    if (!e.attachmentFile.empty()) ::unlink(e.attachmentFile.c_str());
  }
}

HtmlExportResult ExportRowsHtml(const std::string& folder, const HtmlExportScope& scope, ExportRowSource& rows,
                                const HtmlExportOptions& options, std::vector<CEntry>* entries,
                                const std::string& uniqueName) {
  HtmlExportResult result;
  result.uniqueName = uniqueName;
  // Pushed before the template is read, so entry 0 is the index record even when the export fails;
  // callers skip it to reach the articles.
  if (entries) {
    CEntry index;
    index.title = kIndexEntryTitle;
    index.pageFile = folder + "/Index_" + uniqueName + ".html";
    index.filter = scope.filterName;
    if (scope.oneReview && !scope.walks.empty()) index.review = scope.walks.front().reviewName;
    entries->push_back(std::move(index));
  }
  const std::string pageTemplate = options.indexOnly ? std::string() : LoadArticleTemplate();
  if (!options.indexOnly && pageTemplate.empty()) {
    result.ok = false;
    result.templateMissing = true;
    result.error = TemplateUnreadableMessage(ArticleTemplatePath());
    return result;
  }
  // Declared outside the loop, so a duplicate is caught across reviews as well as inside one.
  std::set<std::string> addresses, titles;
  int number = 0;
  for (const ExportSelection& walk : scope.walks) {
    rows.Begin(walk.expression, options.indexOnly, false);
    while (auto row = rows.Next()) {
      // Both sets are filled before either test: a row dropped for its address has still recorded
      // its title.
      const bool knownAddress = !addresses.insert(row->url).second;
      const bool knownTitle = !titles.insert(row->title).second;
      if (options.automated && g_Options.noDupPublish && knownAddress) continue;
      if (options.automated && g_Options.noSameTitlePublish && knownTitle) continue;
      if (!g_Options.noPublishErr && row->category < 0) continue;
      ++number;
      CEntry entry = EntryOf(*row, walk.reviewName, scope.filterName, options.articleDate);
      // Index-only rows end here, before the text is used, because Begin was told to leave it
      // unread.
      if (options.indexOnly) {
        if (entries) entries->push_back(std::move(entry));
        continue;
      }
      const std::string header = FillHeader(pageTemplate, *row, walk.reviewName, scope.filterName, number, options.numberedByCaller);
      entry.header = header;
      std::string page = row->text;
      StoredPageToCp1252(page);
      // The number is already taken at this point, so a page dropped for the placeholder leaves a
      // gap in the names, as in 00001, 00003.
      if (!g_Options.noPublishErr && page.find(kReloadPlaceholder) != std::string::npos) continue;
      const bool attached = row->HasAttachment();
      if (attached) {
        // A stored HTML file goes beside its page under a name of its own.
        const std::string extension = StoredFileExtensionBeside(row->attachmentExt, kExportPageExtension);
        const std::string name = ExportFileName(uniqueName, number, extension);
        page = AttachmentPageTemplate(extension);
        // Only the bare name is referenced, since page and attachment share the folder; the pair
        // can be moved together.
        ReplaceAll(page, "%url%", EscapeHtmlAttribute(options.contentIds ? "cid:" + name : name));
        entry.attachmentFile = folder + "/" + name;
        if (!WriteBufferToFile(entry.attachmentFile, row->attachment)) {
          result.ok = false;
          result.error = entry.attachmentFile;
          return result;
        }
      }
      if (options.fullPage) {
        std::string head;
        PrepareArticlePage(page, head, false);
        // Runs before the header is placed and the program's own scripts are injected, so that it
        // works on the stored page's scripts alone. The page of an attachment comes from
        // AttachmentPageTemplate, not from the article, and is left as it is.
        if (!attached && g_Options.removeScripts) {
          RemoveElements(page, "script");
          RemoveScriptAttributes(page);
          RemoveElements(head, "script");
          RemoveScriptAttributes(head);
        }
        PlaceArticleHeader(page, head, header);
      }
      // A page that already carries either mark gets no second script.
      if (options.highlight && page.find("CVHighlight") == std::string::npos &&
          page.find("CVManual") == std::string::npos)
        InjectHighlightScript(page, row->reviewId, nullptr, "");
      if (!attached) InjectErrorHandlerScript(page);
      page += AbstractComment(row->textPrefix);
      entry.pageFile = folder + "/" + ExportFileName(uniqueName, number, kExportPageExtension);
      if (!WriteBufferToFile(entry.pageFile, page)) {
        result.ok = false;
        result.error = entry.pageFile;
        // The attachment is on disk by now, so its entry is kept for the caller's clean-up
        // although the page failed.
        if (entries && attached) entries->push_back(std::move(entry));
        return result;
      }
      if (entries) entries->push_back(std::move(entry));
    }
  }
  return result;
}

HtmlExportResult ExportReviewHtml(const std::string& folder, int32_t filterId, int32_t reviewId,
                                  const HtmlExportOptions& options, std::vector<CEntry>* entries) {
  // Declared first and so released last: the lock covers the selection and the entire walk.
  CQueryLock lock(true);
  HtmlExportScope scope;
  scope.walks = SelectFilterReviews(filterId, reviewId);
  // The name is right only after SelectFilterReviews has loaded the filter into g_CurrentView.
  scope.filterName = g_CurrentView.name;
  scope.oneReview = reviewId != -1;
  ExportRowWalk rows;
  return ExportRowsHtml(folder, scope, rows, options, entries, MakeUniqueName());
}

}  // namespace cv
