// The decisions of the feed and page monitor dialogs, apart from their windows: the
// entries they edit as plain records, which addresses are taken, the checks of OK, the
// abstract's line breaks and the listing of a feed's items by "&Verifica".
//
// Safety: an address is http, https or, for a local document, "file:///" naming an
// existing regular file of at most 10 MiB; any other scheme is refused. A feed is
// fetched through the program's fetch (the HTTP facade with its certificate checks)
// with the feed size cap, and only items with http or https links are listed.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sources/fetch.h"

namespace cv {

// The document of the page monitor dialog: an entry of a review's address page
// (mode 1) or the document added by hand (mode 0).
struct UrlMonitorEntry {
  std::string title;
  std::string address;  // a web address or "file:///" and a local path
  int sectionIndex = 0;
  std::string sectionName;  // filled on OK
  int64_t date = 0;
  std::string source;  // empty when the caller gives none: "Manuale" is shown
  int32_t reviewId = -1;  // before: the review to preselect; after OK: the one chosen
  std::string abstract;   // line breaks as "<br>"
  int mode = 1;
};

// The feed of the feed monitor dialog.
struct RssMonitorEntry {
  std::string address;
};

// The largest local document taken.
inline constexpr uint64_t kMaxLocalDocumentBytes = 10485760;

// Texts of the dialogs.
enum MonitorText : int {
  kMonitorNoAddress = 521,
  kMonitorNoTitle = 522,
  kMonitorContinueUnreachable = 523,
  kMonitorFileMissing = 525,
  kMonitorFileTooLarge = 526,
  kMonitorManualSource = 527,
  kMonitorConnected = 248,
  kMonitorNoConnection = 249,
  kMonitorAddressRefused = 528,
};

enum class AddressKind { kWeb, kLocalFile, kRefused };
// http:// and https:// are web addresses, "file:///" a local file (case ignored);
// everything else is refused.
AddressKind AddressKindOf(std::string_view address);
// The path of a "file:///" address (backslashes as "/"); empty for any other address.
std::string LocalPathOfFileAddress(std::string_view address);
// 0 for an existing regular file of at most kMaxLocalDocumentBytes, otherwise the text
// to show: kMonitorFileMissing or kMonitorFileTooLarge.
int CheckLocalDocument(const std::string& path);

// The stored abstract as the edit shows it ("<br>" as line breaks) and back (each CR
// LF, CR or LF as one "<br>").
std::string AbstractShown(std::string_view stored);
std::string AbstractStored(std::string_view shown);

// What OK of the page monitor needs from around it.
struct UrlOkPorts {
  // Fetches a web address; true when it answered.
  std::function<bool(const std::string& address)> fetch;
  // Asks whether to keep an address that could not be reached; true for Yes.
  std::function<bool()> continueUnreachable;
};
// The checks of OK on the fields read back from the dialog (trimmed). A web address is
// rebuilt by the URL parser and its backslashes turned into "/". Returns 0 when the
// dialog may end, the text to show (error icon) when it stays open, or -1 when the
// user chose to stay after the unreachable-address question.
int CheckUrlMonitorOk(UrlMonitorEntry& entry, const UrlOkPorts& ports);

// One row of "&Verifica": the item's title, source, date ("%d/%m/%y" local time, or
// "data invalida") and link.
struct FeedListRow {
  std::string title, source, date, link;
};
struct FeedListing {
  int message = 0;  // 0: listed; kMonitorNoAddress or kMonitorNoConnection
  std::vector<FeedListRow> rows;
};
// Fetches the feed (http or https only) and lists every item in document order, with
// no memory of items met before. `get` null: the process-wide fetch.
FeedListing ListFeedItems(const std::string& address, const FetchFunction& get = nullptr);
// The rows of a feed page already fetched.
std::vector<FeedListRow> FeedRowsOf(std::string_view page, std::string_view address);

}  // namespace cv
