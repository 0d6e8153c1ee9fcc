#include "sources/result_line.h"

#include <ctime>

namespace cv::sources {
namespace {

std::string LineText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\r' || c == '\n') out += ' ';
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

std::string LineAddress(const std::string& url) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(url.size());
  for (const char c : url) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F || c == '"' || c == '<' || c == '>') {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string FormatResultLine(const CUrlData& item, const std::vector<CPaperData::CSection>* sections) {
  std::string section;
  if (sections && item.category >= 0 && static_cast<size_t>(item.category) < sections->size())
    section = LineText((*sections)[item.category].name);
  char date[32] = "";
  const time_t t = static_cast<time_t>(item.date);
  std::tm tm{};
  if (::localtime_r(&t, &tm)) std::strftime(date, sizeof date, "%Y%m%d%H%M%S", &tm);
  // The format "%s %s %s%s %s %s%s %s %s%s %s %s %s %s %s %d %s %s%s%s\n" filled with
  // "<u>", source, "</u>", " : ", "", " : ", "<i>", section, "</i>", "<a href=\"", link,
  // "\">", title, "</a>", "<b>", 0, "</b>", "<!-- ARTDATE=\"", date, "\" -->".
  std::string line;
  line.reserve(item.source.size() + item.url.size() + item.title.size() + section.size() + 96);
  line += "<u> ";
  line += LineText(item.source);
  line += " </u> :    : <i> ";
  line += section;
  line += " </i><a href=\" ";
  line += LineAddress(item.url);
  line += " \"> ";
  line += LineText(item.title);
  line += " </a> <b> 0 </b> <!-- ARTDATE=\"";
  line += date;
  line += "\" -->\n";
  return line;
}

}  // namespace cv::sources
