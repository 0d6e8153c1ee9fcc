// The article job: the fetch through the article redirect, the charset repair, the
// region marker and the fixes of particular sources.
#include "retrieval/article_job.h"

#include <cctype>
#include <mutex>

#include "net/http_chooser.h"
#include "net/net_settings.h"
#include "net/socket.h"
#include "net/source_login.h"
#include "pages/page_helpers.h"
#include "platform/cp1252.h"
#include "platform/string_table.h"
#include "retrieval/central_server.h"
#include "retrieval/error_page.h"
#include "retrieval/page_markers.h"
#include "reviews/html_text.h"
#include "reviews/reg_matcher.h"
#include "reviews/text_tables.h"
#include "store/options_data.h"
#include "store/central_host.h"

namespace cv {
namespace {

// Guards the pointer below, not the registry itself: once a caller has its copy, work on the
// registry runs outside this lock.
std::mutex g_loginRegistryLock;
std::shared_ptr<CHTTPManager> g_loginRegistry;

// Browsers read the label iso-8859-1 as windows-1252, so it fits text that has been converted to
// code page 1252.
constexpr std::string_view kIsoContentType = "text/html; charset=iso-8859-1";

std::string Folded(std::string_view text) {
  std::string out(text);
  FoldCaseInPlace(out);
  return out;
}

// Replaces the first match of `matcher` in `page` by `replacement`; false when none.
bool ReplaceFirstMatch(CRegMatcher& matcher, std::string& page, std::string_view replacement) {
  if (!matcher.Search(page)) return false;
  page.replace(static_cast<size_t>(matcher.GroupOffset(0)), static_cast<size_t>(matcher.GroupLength(0)), replacement);
  return true;
}

}  // namespace

// Installing null takes the registry away from later jobs; a job that already holds a reference
// keeps the old registry alive until it lets go.
void InstallLoginRegistry(std::shared_ptr<CHTTPManager> registry) {
  std::lock_guard<std::mutex> hold(g_loginRegistryLock);
  g_loginRegistry = std::move(registry);
}

std::shared_ptr<CHTTPManager> CurrentLoginRegistry() {
  std::lock_guard<std::mutex> hold(g_loginRegistryLock);
  return g_loginRegistry;
}

std::string MarkedErrorPage(const CDownloadManager::CDownloadThread& job, int messageId) {
  return MarkArticlePage(MakeErrorPage(job.url, messageId), job.regionPattern);
}

void Utf8ToAnsi(std::string& text) { text = Utf8ToCp1252WithReferences(text); }

// The newer declaration, <meta charset="utf-8">, as the content type it stands for:
// pages that declare their set only this way are converted like the others.
static std::string MetaCharsetElement(const std::string& head) {
  // Searching a folded copy finds tags in any letter case and makes the result lower-case: a META
  // element with CHARSET='UTF-8' gives "text/html; charset=utf-8".
  const std::string folded = Folded(head);
  for (size_t at = folded.find("<meta"); at != std::string::npos; at = folded.find("<meta", at + 5)) {
    const size_t end = folded.find('>', at);
    const std::string tag = folded.substr(at, end == std::string::npos ? std::string::npos : end - at);
    const size_t name = tag.find("charset=");
    if (name == std::string::npos || tag.find("http-equiv") != std::string::npos) continue;
    // 8 is the length of "charset=". One opening quote is stepped over, and the name then ends at
    // the first character that is not a letter, digit, hyphen or underscore.
    size_t from = name + 8;
    if (from < tag.size() && (tag[from] == '"' || tag[from] == '\'')) ++from;
    size_t to = from;
    while (to < tag.size() && (std::isalnum(static_cast<unsigned char>(tag[to])) || tag[to] == '-' || tag[to] == '_'))
      ++to;
    // An empty name does not end the search; a later meta element may still supply one.
    if (to > from) return "text/html; charset=" + tag.substr(from, to - from);
  }
  return {};
}

std::string ReadMetaContentType(const std::string& page) {
  // Without a head element the whole page is searched, so a declaration in a bare fragment still
  // counts.
  std::string head = page;
  {
    CRegMatcher inHead("<head[^>]*>(.*)=head=</head[^>]*>", true);
    if (inHead.Search(page)) head = inHead.GroupText(inHead.GroupNumber("head"));
  }
  // Declarations inside styles, scripts and comments do not count.
  for (const char* block : {"<style[^>]*>.*</style[^>]*>", "<script[^>]*>.*</script[^>]*>", "<!--.*->"}) {
    CRegMatcher matcher(block, true);
    // Each pass cuts one block out of the copy, so the text shrinks until nothing matches and the
    // loop ends. The page itself is not changed.
    while (ReplaceFirstMatch(matcher, head, "")) {
    }
  }
  CRegMatcher meta("<meta http-equiv=(\"C|C)ontent-Type(\" | )content=\"([^\"]+)=ctype=\"[^>]*>", true);
  // The short charset element is consulted only when no http-equiv declaration matches. One that
  // matches without naming a charset gives an empty result.
  if (!meta.Search(head)) return MetaCharsetElement(head);
  std::string type = Folded(meta.GroupText(meta.GroupNumber("ctype")));
  return type.find("charset") != std::string::npos ? type : std::string();
}

void FixMetaCharset(std::string& page, std::string_view contentType) {
  const std::string value = EscapeHtmlAttribute(contentType);
  const std::string declaration = "<meta http-equiv=\"Content-Type\" content=\"" + value + "\">";
  bool replaced = false;
  {
    CRegMatcher equiv("<meta http-equiv=(\"C|C)ontent-Type(\" | )content=[^>]*>", true);
    replaced = ReplaceFirstMatch(equiv, page, declaration);
  }
  // The charset element takes only what follows the first '=': "text/html; charset=iso-8859-1"
  // yields "iso-8859-1". A content type without '=' leaves such an element as it is.
  const size_t eq = contentType.find('=');
  if (eq != std::string_view::npos) {
    const std::string charset = EscapeHtmlAttribute(contentType.substr(eq + 1));
    CRegMatcher element("<meta charset=\"[^\"]*\"[^>]*>", true);
    // The replacement stands left of the || so that it runs even when the http-equiv form was
    // already replaced; the other way round it would be skipped and the two declarations could
    // disagree.
    replaced = ReplaceFirstMatch(element, page, "<meta charset=\"" + charset + "\" />") || replaced;
  }
  if (!replaced) InsertContentTypeDeclaration(page, contentType);
}

// Decides on one content type, the response's if it names a charset and otherwise the page's own,
// and then acts on it. If neither names a charset, the page stays unchanged.
void RepairPageCharset(std::string& page, std::string_view responseContentType, int sourceId) {
  std::string contentType = Folded(responseContentType);
  if (contentType.find("charset") != std::string::npos) {
    // The server's word counts: the page's own declaration is made to agree with it.
    if (ReadMetaContentType(page) != contentType) FixMetaCharset(page, responseContentType);
  } else {
    contentType = ReadMetaContentType(page);
  }
  // Bytes and label must change together: converted text still declared as UTF-8 would be misread,
  // and StoredPageToCp1252 would convert it a second time.
  if (contentType.find("utf-8") != std::string::npos) {
    Utf8ToAnsi(page);
    FixMetaCharset(page, kIsoContentType);
  } else if (contentType.find("utf-16") != std::string::npos && sourceId == 6) {
    // This source's pages are labelled UTF-16 but written in a single-byte set.
    FixMetaCharset(page, kIsoContentType);
  } else if (contentType.find("charset=") != std::string::npos) {
    InsertCharsetMeta(page, sourceId, contentType);
  }
}

void StoredPageToCp1252(std::string& page) {
  // A page stored in UTF-16 is read as the article pane reads it, in UTF-8.
  if (StoredUtf16ToUtf8(page)) {
    page.erase(0, 3);  // the UTF-8 mark, which would become a character of the text
  } else if (ReadMetaContentType(page).find("utf-8") == std::string::npos) {
    // Text that does not declare UTF-8 is taken to be single-byte already; decoding it as UTF-8
    // would damage its accented letters.
    return;
  }
  Utf8ToAnsi(page);
  FixMetaCharset(page, kIsoContentType);
}

void ApplySourceFixes(std::string& page, int sourceId) {
  if (sourceId == 465) {
    CRegMatcher sheet("<link[^>]+kwfinanza.css[^>]+>", false);
    ReplaceFirstMatch(sheet, page, "");
  } else if (sourceId == 1358) {
    static constexpr std::string_view kEditor = "<div class=\"fyre-editor\">";
    static constexpr std::string_view kHidden = "<div class=\"fyre-editor\" style=\"display:none;\">";
    // The search resumes behind the inserted text. The hidden form does not contain the searched
    // one, so running the fix again changes nothing.
    for (size_t at = page.find(kEditor); at != std::string::npos; at = page.find(kEditor, at + kHidden.size()))
      page.replace(at, kEditor.size(), kHidden);
  }
}

// Works through login, fetch, charset repair, region marking and source fixes, in that order. An
// exception in any of these steps ends in the catch block, which replaces the page by an error
// page.
void DownloadProc(CDownloadManager::CDownloadThread& job) {
  CDownloadManager* owner = job.owner;
  auto status = [&](int textId) {
    // A job without an owner runs the same way but reports no status.
    if (owner) owner->queue.AddTail(LoadResString(textId) + " : " + job.url);
  };
  job.fetched = false;
  try {
    CHTTP_Chooser http;
    // The local reference keeps the registry alive for the whole job, even if another one is
    // installed meanwhile. With no registry the page is fetched without a login step.
    const std::shared_ptr<CHTTPManager> logins = CurrentLoginRegistry();
    if (logins && !logins->PrepareSession(job.sourceId, http)) {
      job.page = MarkedErrorPage(job, 177);
      status(172);
    } else {
      const std::string request =
          ArticleRedirectUrl(CentralUserId(), job.sourceId, job.url, NewsSiteHost(), ReplicaHost());
      std::string page;
      const bool sent = http.SetUrl(request, GetProxyAddress(true), GetProxyUserName(), GetProxyPassword());
      // Get returns 0 on success and is not called when SetUrl failed. An empty body counts as a
      // failed fetch, so it cannot be stored as an article.
      if (!sent || http.Get(page) != 0 || page.empty()) {
        job.page = MarkedErrorPage(job, 172);
        status(172);
      } else {
        RepairPageCharset(page, http.ContentType(), job.sourceId);
        page = MarkArticlePage(page, job.regionPattern);
        ApplySourceFixes(page, job.sourceId);
        // The job receives the page only after every step has succeeded, so an exception cannot
        // leave a half-treated page marked as fetched.
        job.page = std::move(page);
        job.fetched = true;
        status(171);
      }
      http.Close();
    }
  } catch (...) {
    // Whatever went wrong, the article gets a page that can be reloaded.
    job.fetched = false;
    job.page = MarkedErrorPage(job, 172);
    status(172);
  }
  // Checked last, so a cancel overrides even a page that arrived complete. The status line queued
  // before stays as it was.
  if (g_bCancelRun != 0) {
    job.fetched = false;
    job.page = MarkedErrorPage(job, 174);
  }
}

}  // namespace cv
