// The day page and the list of published days of a site, and what they share with
// the search: heads, article blocks, paging links and the foot.
//
// The public day page is kept between publications (DayPageCache) and goes out whole
// with its length; the administration pages are built for every request.
//
// Every value put into a page is HTML-escaped (quotes included), addresses become
// links only for http, https or relative addresses, the query given back through
// "#args#" is URL-encoded, and placeholders are filled in one pass, so a value that
// looks like a placeholder is never filled again.
#include <algorithm>
#include <utility>

#include "platform/string_table.h"
#include "service/path_rules.h"
#include "service/site_helpers.h"
#include "service/site_server.h"

namespace cv {
namespace {

// The article files of a day folder in name order; symbolic links are left out, so
// no page reads a file from outside the site.
std::vector<std::string> ArticleFiles(const std::string& folder) {
  std::vector<std::string> names;
  FileFinder finder;
  for (bool found = finder.FindFirst(folder + "/Art*.htm"); found; found = finder.FindNext())
    if (finder.Entry().isFile) names.push_back(finder.Entry().name);
  return names;
}

}  // namespace

std::optional<std::string> CCVServer::SiteDaysFolder() const {
  return ResolveBelowRoot(site_->webRoot, SiteFolder(), true);
}

std::string CCVServer::SitePrefix() const { return base_.empty() ? std::string() : "/_" + base_; }

std::string CCVServer::PagingLink(int64_t page) const {
  // On a named base the link keeps the base, so the next page is of the same site.
  return EncodeUrlText(SitePrefix() + WithPageParameter(url_, page));
}

std::string CCVServer::FillPage(const std::string& tmpl, std::vector<Placeholder> values) const {
  const PageColors& c = site_->settings.colors;
  const std::string bg = FormatHtmlColor(c.bg), text = FormatHtmlColor(c.text);
  const std::string alt = FormatHtmlColor(c.alt), url = FormatHtmlColor(c.url);
  values.insert(values.end(), {{"%%bgcolor", bg}, {"%%textcolor", text}, {"%%altcolor", alt}, {"%%urlcolor", url}});
  return FillTemplate(tmpl, values);
}

std::string CCVServer::FillHead(const std::string& tmpl, std::string_view dateKey, int64_t date,
                                std::string_view cmd) const {
  const std::string longDate = HtmlEscapeQuoted(FormatLongDate(date));
  const std::string args = HtmlEscapeQuoted(EncodeUrlText(TextAfterMark(url_)));
  return FillPage(tmpl, {{dateKey, longDate}, {"#args#", args}, {"%23args%23", args}, {"#cmd#", cmd}, {"%23cmd%23", cmd}});
}

std::string CCVServer::FillArticle(const std::string& tmpl, const PublishedHeaderInfo& header, int count,
                                   const std::string& dayName, bool folderInDate, const std::string& fileName,
                                   const std::string& delurl) const {
  std::string date, dateShort;
  if (header.date) {
    date = FormatLongDate(header.date);
    dateShort = FormatShortDate(header.date);
  } else {
    date = FormatLongDateFromFolder(dayName);
    if (folderInDate) date += " " + dayName + "\\";
    dateShort = FormatShortDateFromFolder(dayName);
  }
  const std::string lurl = "/Articles/" + (base_.empty() ? "" : base_ + "/") + dayName + "/" + EncodePathPart(fileName);
  const std::string number = std::to_string(count);
  const std::string url = IsSafeLink(header.url) ? HtmlEscapeQuoted(header.url) : std::string();
  const std::string title = HtmlEscapeQuoted(UnescapePublishedTitle(header.title));
  const std::string query = HtmlEscapeQuoted(header.query), paper = HtmlEscapeQuoted(header.paper);
  const std::string cat = HtmlEscapeQuoted(header.category), abs = HtmlEscapeQuoted(header.abstract);
  const std::string dateText = HtmlEscapeQuoted(date), dateShortText = HtmlEscapeQuoted(dateShort);
  const std::string lurlText = HtmlEscapeQuoted(lurl), delurlText = HtmlEscapeQuoted(delurl);
  return FillPage(tmpl, {{"#count#", number},
                         {"#url#", url},
                         {"#title#", title},
                         {"#query#", query},
                         {"#paper#", paper},
                         {"#date#", dateText},
                         {"#date_short#", dateShortText},
                         {"#cat#", cat},
                         {"#abs#", abs},
                         {"#lurl#", lurlText},
                         {"#delurl#", delurlText}});
}

std::string CCVServer::FillFoot(const std::string& tmpl, const std::string& lprev, const std::string& lnext) const {
  const std::string prev = HtmlEscapeQuoted(lprev), next = HtmlEscapeQuoted(lnext);
  return FillTemplate(tmpl, {{"#bprev#", lprev.empty() ? "0" : "1"},
                             {"#lprev#", prev},
                             {"#bnext#", lnext.empty() ? "0" : "1"},
                             {"#lnext#", next}});
}

bool FindLatestDayFolder(const std::string& siteFolder, std::string_view query, int& year, int& month, int& day) {
  if (!StartsWithNoCase(query, "last")) return false;
  std::string newest;
  for (const auto& e : ListFolder(siteFolder))
    if (e.isFolder && e.name.size() == 8 && ParseFolderDate(e.name) && e.name > newest) newest = e.name;
  if (newest.empty()) {
    LocalToday(year, month, day);
  } else {
    year = LeadingInt(newest.substr(0, 4));
    month = LeadingInt(newest.substr(4, 2));
    day = LeadingInt(newest.substr(6, 2));
  }
  return true;
}

int CCVServer::GotoDay(const std::string& query, bool latest, int64_t& dayTime, std::string& dayName) const {
  int year = 0, month = 0, day = 0;
  if (StartsWithNoCase(query, "today")) {
    LocalToday(year, month, day);
  } else if (!(GetQueryParameterInt(query, "day", day) & GetQueryParameterInt(query, "month", month) &
               GetQueryParameterInt(query, "year", year)) &&
             !(latest && FindLatestDayFolder(SiteDaysFolder().value_or(""), query, year, month, day))) {
    return 404;  // the query names no day
  }
  if (year < 35) year += 2000;
  else if (year <= 99) year += 1900;
  dayTime = ValidLocalDay(year, month, day);
  if (!dayTime) return 400;  // an impossible date
  dayName = DayFolderName(year, month, day);
  return 0;
}

std::string CCVServer::DayPageKey(DayPageState& state) const {
  // A day found by listing the folders ("last") is not kept: the listing would have
  // to be made again to know the day.
  int64_t dayTime = 0;
  std::string dayName;
  if (GotoDay(TextAfterMark(url_), false, dayTime, dayName) != 0) return {};
  state = site_->dayPages->StateOf(site_->webRoot + SiteFolder() + "/" + dayName, templates_.get());
  return base_ + "\n" + dayName + "\n" + url_;
}

void CCVServer::OnGoto(bool admin, bool form) {
  int64_t dayTime = 0;
  std::string dayName;
  if (const int refused = GotoDay(TextAfterMark(url_), true, dayTime, dayName)) {
    // No day, or an impossible one: refused before anything is sent.
    if (refused == 404) SendNotFound();
    else SendStatus(refused);
    return;
  }
  // Found kept when the request was read.
  if (SendKeptPage(std::exchange(keptDayPage_, nullptr))) return;
  if (admin || form) {
    // The administration pages are built for every request and sent as built.
    SendStreamHead("text/html");
    BuildDayPage(dayName, dayTime, admin, form);
    return;
  }
  // The public page is kept, and goes out whole, with its length.
  const timespec began = DayPageCache::FileClock();
  DayPageState state;
  const std::string key = DayPageKey(state);
  if (!key.empty() && SendKeptPage(site_->dayPages->Find(key, state))) return;
  BuildDayPage(dayName, dayTime, admin, form);
  std::string page = std::move(Output());
  Output().clear();
  if (!key.empty()) site_->dayPages->Keep(key, state, began, templates_, page);
  SetStatus(200);
  SendHead("text/html", static_cast<int64_t>(page.size()));
  Send(page);
}

bool CCVServer::SendKeptPage(const std::shared_ptr<const KeptPage>& page) {
  if (!page || !*page) return false;
  SetStatus(200);
  SendHead("text/html", static_cast<int64_t>(page->Size()));
  SendBodyFile(page->Fd(), page->Size(), page);
  return true;
}

void CCVServer::BuildDayPage(const std::string& dayName, int64_t dayTime, bool admin, bool form) {
  int page = 0, nrows = 0;
  ReadPaging(TextAfterMark(url_), page, nrows);
  std::string head = Templates().GetTemplate(base_, form ? kAdminGotoHeadF : kGotoHead);
  if (form && !base_.empty()) {
    // The form deletes what it lists: on a named base it must post to that base, or
    // it would delete the default site's pages of the same names.
    for (const std::string quote : {"\"", "'"})
      head = ReplaceAll(head, quote + "/Admin/Update", quote + SitePrefix() + "/Admin/Update");
  }
  Send(FillHead(head, "#date#", dayTime, "Goto"));

  const std::string article = Templates().GetTemplate(base_, form ? kAdminGotoArtF : admin ? kAdminGotoArt : kGotoArt);
  const std::string preArticle = Templates().GetTemplate(base_, kGotoPreArt);
  const std::string postArticle = Templates().GetTemplate(base_, kGotoPostArt);
  const auto folder = ResolveBelowRoot(site_->webRoot, SiteFolder() + "/" + dayName, true);
  const std::vector<std::string> files = folder ? ArticleFiles(*folder) : std::vector<std::string>();
  const OpenFolder dayFolder(folder.value_or(""));

  const std::string lprev = page >= 2 ? PagingLink(page - 1) : std::string();
  std::string lnext, review;
  bool inReview = false;
  int shown = 0, count = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    if (page > 0) {
      const int64_t onPage = static_cast<int64_t>(i / static_cast<size_t>(nrows)) + 1;
      if (onPage > page) {
        // An article follows the asked page (also with one row per page).
        lnext = PagingLink(page + 1);
        break;
      }
      if (onPage < page) continue;
    }
    const auto header = dayFolder ? ReadPublishedHeaderFile(dayFolder.Fd(), files[i]) : std::nullopt;
    if (!header) continue;  // removed since the listing
    if (!inReview || !EqualsNoCase(header->query, review)) {
      if (inReview) Send(postArticle);
      Send(FillTemplate(preArticle, {{"#query#", HtmlEscapeQuoted(header->query)}}));
      review = header->query;
      inReview = true;
      count = 0;
    }
    ++count;
    std::string delurl;
    if (form) delurl = dayName + "/" + files[i];
    else if (admin) delurl = SitePrefix() + "/Admin/DelArticle?" + dayName + "/" + files[i];
    Send(FillArticle(article, *header, count, dayName, true, files[i], delurl));
    ++shown;
  }
  if (shown > 0) Send(postArticle);
  else Send(FillColors(Templates().GetTemplate(base_, kGotoErr)));
  Send(FillFoot(Templates().GetTemplate(base_, form ? kAdminGotoFootF : kGotoFoot), lprev, lnext));
}

void CCVServer::OnShow(bool admin) {
  // The days from `days` days ago on; a negative number lists nothing.
  const int days = LeadingInt(TextAfterMark(url_));
  int year, month, day;
  LocalToday(year, month, day);
  int64_t limit = 0;
  if (days < 0) limit = INT64_MAX;
  else if (days <= 3660000) limit = LocalMidnight(year, month, day - days);

  SendStreamHead("text/html");
  Send(FillColors(Templates().GetTemplate(base_, kShowHead)));
  const std::string item = admin ? LoadResString(kAdminShowArt) : Templates().GetTemplate(base_, kShowArt);
  const std::string prefix = base_.empty() ? "/" : "/_" + base_ + "/";
  std::vector<std::string> items;
  if (const auto folder = SiteDaysFolder()) {
    for (const auto& e : ListFolder(*folder)) {
      if (!e.isFolder || e.name.size() != 8) continue;
      const int64_t t = ParseFolderDate(e.name);
      if (!t || t < limit) continue;
      const std::string numbers = "?day=" + std::to_string(LeadingInt(e.name.substr(6, 2))) +
                                  "&month=" + std::to_string(LeadingInt(e.name.substr(4, 2))) +
                                  "&year=" + std::to_string(LeadingInt(e.name.substr(0, 4)));
      const std::string url = HtmlEscapeQuoted(prefix + (admin ? "Admin/Goto" : "Goto") + numbers);
      const std::string delurl = admin ? HtmlEscapeQuoted(prefix + "Admin/NewReview?" + e.name) : std::string();
      const std::string title = HtmlEscapeQuoted(FormatLongDate(t));
      items.push_back(FillPage(item, {{"#url#", url}, {"#delurl#", delurl}, {"#title#", title}}));
    }
  }
  // Newest first: the listing is in name order, that is by date.
  for (auto it = items.rbegin(); it != items.rend(); ++it) Send(*it);
  if (items.empty()) Send(FillColors(Templates().GetTemplate(base_, kShowErr)));
  Send(Templates().GetTemplate(base_, kShowFoot));
}

}  // namespace cv
