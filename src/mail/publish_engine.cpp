#include "mail/publish_engine.h"

#include <cctype>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <deque>
#include <map>

#include "retrieval/article_job.h"
#include "export/default_templates.h"
#include "export/export_entry.h"
#include "export/jobs/html_export.h"
#include "mail/publish_storage.h"
#include "mail/published_page.h"
#include "pages/browser_pages.h"
#include "pages/page_helpers.h"
#include "panes/article_page.h"
#include "panes/show_article.h"
#include "panes/text_extract.h"
#include "platform/log.h"
#include "platform/prompts.h"
#include "retrieval/page_prepare.h"
#include "retrieval/search_results.h"
#include "reviews/html_text.h"
#include "store/options_data.h"
#include "store/registry_settings.h"

namespace cv {

std::atomic<bool> g_bPublishStop{false};
std::atomic<bool> g_bMultiPublish{false};

namespace {

std::tm LocalTm(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

std::string Day(const std::tm& tm) { return DayFolderName(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday); }

// The category name after its first ";".
std::string CategoryName(const std::string& category) {
  const size_t semi = category.find(';');
  return semi == std::string::npos ? category : category.substr(semi + 1);
}

// The template with the row's values: the hidden blocks cut, then the placeholders.
std::string FillArticleTemplate(const std::string& articleTemplate, const CCache::CListRow& row,
                                const std::string& filterName, const std::string& reviewName, int number) {
  std::string filled = articleTemplate;
  CutMarkerPair(filled, "<!-- #hideuser -->");
  CutMarkerPair(filled, "<!-- #hidead -->");
  std::vector<Placeholder> values{
      {"#Paper", row.source},
      {"#Url", row.url},
      {"#Date", LocalShortDate(row.date)},
      {"#Title", HtmlEscape(row.title)},
      {"#Author", row.author},
      {"#Query", reviewName},
      {"#View", filterName},
      {"#Categ", CategoryName(row.categoryName)},
      {"#sez", row.section},
      {"#Progr", number > 0 ? "# " + std::to_string(number) : std::string()},
  };
  return FillIdentityPlaceholders(FillPlaceholders(filled, values));
}

// Lines grouped by source, then section, as the review index lists them: a line goes
// after the last one of its source and section, else after the last of its source.
void InsertGrouped(std::vector<PublishIndexLine>& lines, PublishIndexLine line) {
  size_t sameSection = lines.size(), sameSource = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].source != line.source) continue;
    sameSource = i;
    if (lines[i].section == line.section) sameSection = i;
  }
  const size_t at = sameSection < lines.size() ? sameSection + 1 : sameSource < lines.size() ? sameSource + 1
                                                                                               : lines.size();
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

// Whether a walked row is published: the duplicate rules of a multiple or scheduled
// run (which note the row as seen), the error categories, and an incremental add.
bool Published(const CCache::CListRow& row, const PublishOptions& options, bool duplicateRules, bool keep,
               SeenSet& seenUrls, SeenSet& seenTitles) {
  if (duplicateRules) {
    if (options.noDupPublish && !InsertSeenUrl(row.url, seenUrls)) return false;
    if (options.noSameTitle && !InsertSeenKey(row.title, seenTitles)) return false;
  }
  if (!options.noPublishErr && row.category < 0) return false;
  if (keep && options.incremental && row.category != 0) return false;
  return true;
}

std::string NumberKey(const CCache::CListRow& row) {
  return row.url + '\n' + row.title + '\n' + std::to_string(row.date) + '\n' + std::to_string(row.reviewId);
}

// The numbers of a review's published articles: each one's place in the review's one
// order (the user's group keys, then source, then title), in which the printed
// review, the exports and the mailed review number it too. The walk is in the export
// order, so the rows are walked once ahead, without their texts, under the same rules
// of leaving rows out. Keyed by the row's address, title, day and review; a key that
// stands twice takes its numbers in walk order.
std::map<std::string, std::deque<int>> ReviewNumbers(PublishSource& source, const std::string& expression,
                                                     const std::string& filterName, const std::string& reviewName,
                                                     const PublishOptions& options, bool duplicateRules, bool keep,
                                                     SeenSet seenUrls, SeenSet seenTitles) {
  std::vector<CEntry> entries;
  std::vector<std::string> keys;
  source.Begin(expression, false);
  while (auto row = source.Next()) {
    if (g_bPublishStop) return {};
    if (!Published(*row, options, duplicateRules, keep, seenUrls, seenTitles)) continue;
    entries.push_back(EntryOf(*row, reviewName, filterName, false));
    keys.push_back(NumberKey(*row));
  }
  std::vector<size_t> order(entries.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  const GroupKeys groupKeys = CurrentGroupKeys();
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return CompareEntries(entries[a], entries[b], groupKeys) < 0;
  });
  std::map<std::string, std::deque<int>> numbers;
  std::vector<int> numberAt(order.size());
  for (size_t place = 0; place < order.size(); ++place) numberAt[order[place]] = static_cast<int>(place) + 1;
  for (size_t i = 0; i < keys.size(); ++i) numbers[keys[i]].push_back(numberAt[i]);
  return numbers;
}

// Says why a publication stored nothing: always in the log, and in a message when
// someone is at the screen. What was published before stays as it was.
void ReportNothingPublished(const std::string& why) {
  const std::string text =
      "Pubblicazione non eseguita: " + why + ". Le pagine gi\xE0 pubblicate restano come erano.";
  LogLine("publishing: " + text);
  if (!ThePrompts().Unattended()) ShowMessage(text, PromptIcon::kExclamation);
}

}  // namespace

PublishOptions PublishOptions::FromSettings(bool scheduled) {
  PublishOptions o;
  o.noPublishErr = g_Options.noPublishErr != 0;
  o.noDupPublish = g_Options.noDupPublish != 0;
  o.noSameTitle = g_Options.noSameTitlePublish != 0;
  o.incremental = g_Settings.incrementalPublish != 0;
  o.noAbstract = g_Options.noAbstract != 0;
  o.noHigh = g_Options.noHigh != 0;
  o.showTextOnly = g_Settings.showTextOnly.load() == 1;
  o.removeScripts = g_Options.removeScripts != 0;
  o.scheduled = scheduled;
  return o;
}

std::string PublishDayPart(bool localMode, bool useSubFolder, const std::string& webFolder, std::string& prefix,
                           int64_t date) {
  const std::string day = Day(LocalTm(date));
  if (!localMode) return "/" + day + "/";
  if (!useSubFolder) return webFolder;
  std::string part = webFolder;
  if (!prefix.empty()) part += prefix.substr(2) + "/";
  prefix.clear();
  return part + day + "/";
}

std::string ComposePublishedPage(const CCache::CListRow& row, const std::string& filterName,
                                 const std::string& reviewName, const std::string& attachmentAddress,
                                 const std::string& articleTemplate, const PublishOptions& options, int number) {
  const std::string filled = FillArticleTemplate(articleTemplate, row, filterName, reviewName, number);
  const bool attached = row.HasAttachment();
  std::string page = row.text;
  StoredPageToCp1252(page);
  if (attached) {
    page = AttachmentPageTemplate(SafeFileExtension(row.attachmentExt));
    ReplaceAll(page, "%url%", attachmentAddress);
  }
  std::string head;
  std::string region = PrepareArticlePage(page, head, false);
  if (!attached && options.removeScripts) RemoveElements(page, "script");

  std::string abstract = row.textPrefix;
  if (abstract.empty() && !options.noAbstract && !attached) {
    if (options.showTextOnly) {
      abstract = ExtractArticleText(page, row.title);
    } else {
      // A text-only copy of the page for the abstract; the setting is not touched.
      std::string copy = row.text;
      std::string copyHead;
      PrepareArticlePageCopy(copy, region, copyHead, true);
      abstract = ExtractArticleText(copy, row.title);
    }
  }
  if (page.find("errorHandler") == std::string::npos) InjectErrorHandlerScript(page);

  std::string out;
  const int body = FindTextInHtml(page, "<BODY");
  if (body >= 0) {
    const size_t close = page.find('>', static_cast<size_t>(body) + 4);
    if (close != std::string::npos)
      out = page.substr(0, close + 1) + filled + page.substr(close + 1);
    else
      out = filled + page;
  } else {
    out = head + filled + page + "</body></html>";
  }
  if (!options.noHigh && out.find("CVHighlight") == std::string::npos && out.find("CVManual") == std::string::npos)
    InjectHighlightScript(out, row.reviewId, nullptr, region.c_str());

  PublishedArticle header;
  header.title = row.title;
  header.paper = row.source;
  header.url = row.url;
  header.query = reviewName;
  header.category = row.categoryName;
  header.abstract = abstract;
  header.articleDate = row.artDate;
  header.region = options.showTextOnly ? std::string() : region;
  header.section = row.section;
  header.author = row.author;
  return PublishedArticleHeader(header) + out;
}

void PublishReview(const PublishParams& params, PublishEnvironment& env) {
  PublishStorage& storage = *env.storage;
  const PublishConfig& config = storage.Config();
  const PublishOptions& options = env.options;
  auto finish = [&params] {
    if (params.dialog) params.dialog->Done();
    g_bPublishStop = false;
  };

  if (params.folder && !params.folder->empty() && !IsDefaultSiteName(*params.folder) &&
      !IsValidPublicationFolder(*params.folder)) {
    LogLine("publishing: folder name refused: " + params.folder->substr(0, 80));
    finish();
    return;
  }
  std::string prefix = PublicationPrefix(params.folder);
  const int64_t date = params.date ? *params.date : static_cast<int64_t>(std::time(nullptr));
  const std::string dayPart = PublishDayPart(config.localMode, config.useSubFolder, config.webFolder, prefix, date);

  // Everything that can keep the pages from being made is settled before the day is
  // touched: preparing the day empties it, and a day emptied for nothing loses what
  // was published.
  if (env.articleTemplate.empty()) {
    ReportNothingPublished(TemplateUnreadableMessage(env.articleTemplatePath));
    finish();
    return;
  }
  std::string index, probe;
  if (!env.composer->Compose(index, kIndexHead, {}) || !env.composer->Compose(probe, kIndexFoot, {})) {
    ReportNothingPublished(TemplateUnreadableMessage(env.composer->FailedTemplate()));
    finish();
    return;
  }

  std::string filterName;
  const std::vector<PublishSelection> selections =
      env.source->Select(params.filterId, params.reviewGiven ? params.reviewId : -1, filterName);
  if (params.dialog) {
    long long total = 0;
    for (const PublishSelection& s : selections) {
      if (g_bPublishStop) break;
      if (!s.expression.empty()) total += env.source->CountRows(s.expression);
    }
    params.dialog->SetRange(total > INT32_MAX ? INT32_MAX : static_cast<int>(total));
  }

  // The day is prepared when the first page is ready to be stored, so that a
  // publication that finds nothing to store leaves the day as it was.
  bool dayPrepared = false;
  // A prepared publication that does not reach its end is dropped: the earlier one
  // stays as it was.
  struct DropUnlessPut {
    PublishStorage& storage;
    bool armed = false;
    ~DropUnlessPut() {
      if (armed) storage.Abandon();
    }
  } pending{storage};
  int last = 0;
  SeenSet seenUrls, seenTitles;
  const bool duplicateRules = g_bMultiPublish.load() || options.scheduled;
  for (const PublishSelection& selection : selections) {
    if (g_bPublishStop) break;
    if (selection.expression.empty()) continue;
    std::vector<PublishIndexLine> lines;
    std::map<std::string, std::deque<int>> numbers =
        ReviewNumbers(*env.source, selection.expression, filterName, selection.reviewName, options, duplicateRules,
                      params.keep, seenUrls, seenTitles);
    int unnumbered = 0;  // rows stored after the walk ahead are numbered after the others
    for (const auto& [key, n] : numbers) unnumbered += static_cast<int>(n.size());
    env.source->Begin(selection.expression);
    while (auto row = env.source->Next()) {
      if (g_bPublishStop) {
        // Stopped mid-walk: no index and no message. What was staged is dropped, so the
        // earlier publication stays; a service without staging keeps what was stored.
        g_bPublishStop = false;
        return;
      }
      if (params.dialog) params.dialog->Advance();
      if (!Published(*row, options, duplicateRules, params.keep, seenUrls, seenTitles)) continue;
      if (!dayPrepared) {
        if (!storage.PrepareDay(last, params.keep, prefix, dayPart)) {
          finish();
          return;
        }
        dayPrepared = true;
        pending.armed = true;
      }

      ++last;
      int number = 0;
      if (auto it = numbers.find(NumberKey(*row)); it != numbers.end() && !it->second.empty()) {
        number = it->second.front();
        it->second.pop_front();
      } else {
        number = ++unnumbered;
      }
      const std::tm day = LocalTm(row->date);
      const std::string pageName = ArticlePageName(last, day.tm_year + 1900, day.tm_mon + 1, day.tm_mday);
      const std::string stem = pageName.substr(0, pageName.size() - 3);
      PublishIndexLine line;
      line.reviewLabel = filterName + ": " + selection.reviewName;
      line.source = row->source;
      line.section = row->section;
      line.title = row->title;
      line.author = row->author;
      line.url = row->url;
      line.pageFile = pageName;
      line.dateText = LocalShortDate(row->date);
      line.reviewId = row->reviewId;
      InsertGrouped(lines, std::move(line));

      // A stored HTML file goes beside its page under a name of its own, which the
      // service does not take for a page either.
      const std::string extension = StoredFileExtensionBeside(row->attachmentExt, "htm");
      const std::string attachmentName = stem + extension;
      const std::string text =
          ComposePublishedPage(*row, filterName, selection.reviewName,
                               storage.AttachmentAddress(prefix, dayPart, attachmentName), env.articleTemplate,
                               options, number);
      if (!storage.StoreText(prefix, dayPart + pageName, text)) {
        finish();
        return;
      }
      if (row->HasAttachment()) storage.StoreBinary(row->attachment, prefix, dayPart + attachmentName);
    }
    env.composer->Compose(index, 0, lines);
  }
  if (!g_bPublishStop) {
    if (dayPrepared) {
      env.composer->Compose(index, kIndexFoot, {});
      // With its index stored the publication is whole and takes the earlier one's place.
      if (storage.StoreText(prefix, dayPart + "index.html", index)) {
        pending.armed = false;
        storage.Commit();
      }
    } else {
      ReportNothingPublished("il filtro non contiene articoli da pubblicare");
    }
  }
  finish();
}

}  // namespace cv
