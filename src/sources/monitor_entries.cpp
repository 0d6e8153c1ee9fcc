#include "sources/monitor_entries.h"

#include <ctime>
#include <filesystem>

#include "net/ascii.h"
#include "net/url.h"
#include "platform/string_table.h"
#include "sources/feed_check.h"
#include "sources/text_util.h"

namespace cv {

using net::StartsWithNoCase;

AddressKind AddressKindOf(std::string_view address) {
  if (StartsWithNoCase(address, "http://") || StartsWithNoCase(address, "https://")) return AddressKind::kWeb;
  if (StartsWithNoCase(address, "file:///")) return AddressKind::kLocalFile;
  return AddressKind::kRefused;
}

std::string LocalPathOfFileAddress(std::string_view address) {
  if (!StartsWithNoCase(address, "file:///")) return {};
  // "file://" is followed by the absolute path, whose first slash it keeps.
  std::string path(address.substr(7));
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

int CheckLocalDocument(const std::string& path) {
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return kMonitorFileMissing;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return kMonitorFileMissing;
  return size > kMaxLocalDocumentBytes ? kMonitorFileTooLarge : 0;
}

std::string AbstractShown(std::string_view stored) {
  std::string out;
  out.reserve(stored.size());
  for (size_t i = 0; i < stored.size();) {
    if (StartsWithNoCase(stored.substr(i), "<br>")) {
      out += '\n';
      i += 4;
    } else {
      out += stored[i++];
    }
  }
  return out;
}

std::string AbstractStored(std::string_view shown) {
  std::string out;
  out.reserve(shown.size());
  for (size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] == '\r') {
      if (i + 1 < shown.size() && shown[i + 1] == '\n') ++i;
      out += "<br>";
    } else if (shown[i] == '\n') {
      out += "<br>";
    } else {
      out += shown[i];
    }
  }
  return out;
}

int CheckUrlMonitorOk(UrlMonitorEntry& entry, const UrlOkPorts& ports) {
  entry.title = std::string(sources::Trim(entry.title));
  entry.address = std::string(sources::Trim(entry.address));
  entry.source = std::string(sources::Trim(entry.source));
  if (entry.title.empty()) return kMonitorNoTitle;
  if (entry.address.empty() || entry.source.empty()) return kMonitorNoAddress;
  switch (AddressKindOf(entry.address)) {
    case AddressKind::kRefused:
      return kMonitorAddressRefused;
    case AddressKind::kLocalFile:
      return CheckLocalDocument(LocalPathOfFileAddress(entry.address));
    case AddressKind::kWeb: {
      const CUrl url(entry.address);
      if (url.FullText().empty() || !url.IsHttpFamily()) return kMonitorAddressRefused;
      entry.address = url.FullText();
      for (char& c : entry.address)
        if (c == '\\') c = '/';
      const bool reached = ports.fetch && ports.fetch(entry.address);
      if (!reached && !(ports.continueUnreachable && ports.continueUnreachable())) return -1;
      return 0;
    }
  }
  return kMonitorAddressRefused;
}

std::vector<FeedListRow> FeedRowsOf(std::string_view page, std::string_view address) {
  std::vector<FeedItem> items = FeedKindOf(page) == FeedKind::kAtom
                                    ? ParseAtomFeed(page, address)
                                    : ParseRssFeed(page, address, 0, FeedTextTrim::kKeepBlanks);
  std::vector<FeedListRow> rows;
  rows.reserve(items.size());
  for (FeedItem& item : items) {
    FeedListRow row;
    row.title = std::move(item.title);
    row.source = std::move(item.source);
    row.link = std::move(item.link);
    if (item.date > 0) {
      const time_t t = static_cast<time_t>(item.date);
      std::tm local{};
      char text[32] = {};
      if (localtime_r(&t, &local) && std::strftime(text, sizeof text, "%d/%m/%y", &local) > 0) row.date = text;
    }
    if (row.date.empty()) row.date = "data invalida";
    rows.push_back(std::move(row));
  }
  return rows;
}

FeedListing ListFeedItems(const std::string& rawAddress, const FetchFunction& get) {
  FeedListing out;
  const std::string address(sources::Trim(rawAddress));
  if (address.empty()) {
    out.message = kMonitorNoAddress;
    return out;
  }
  out.message = kMonitorNoConnection;
  if (!IsWebLink(address)) return out;
  FetchResult reply;
  const size_t cap = FeedMaxBytes();
  try {
    reply = (get ? get : CurrentFetchFunction())(address, cap);
  } catch (const std::exception&) {
    return out;
  }
  // The page is taken as it came, without trimming; a page that is no feed is a failure.
  if (!reply.ok || reply.body.size() > cap || FeedKindOf(reply.body) == FeedKind::kNone) return out;
  out.rows = FeedRowsOf(reply.body, address);
  out.message = 0;
  return out;
}

}  // namespace cv
