#include "sources/result_line.h"

#include <ctime>

#include "store/clock.h"

namespace cv::sources {
namespace {

// Appends `text` to `out` with line breaks as blanks and angle brackets as entities,
// copying the runs between them whole.
void AppendLineText(std::string& out, const std::string& text) {
  size_t from = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n' && c != '<' && c != '>') continue;
    out.append(text, from, i - from);
    out += c == '<' ? "&lt;" : c == '>' ? "&gt;" : " ";
    from = i + 1;
  }
  out.append(text, from, std::string::npos);
}

// Appends `url` with blanks, controls, quotes and angle brackets percent-escaped.
void AppendLineAddress(std::string& out, const std::string& url) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  size_t from = 0;
  for (size_t i = 0; i < url.size(); ++i) {
    const auto u = static_cast<unsigned char>(url[i]);
    if (!(u <= 0x20 || u == 0x7F || u == '"' || u == '<' || u == '>')) continue;
    out.append(url, from, i - from);
    out += '%';
    out += kHex[u >> 4];
    out += kHex[u & 0x0F];
    from = i + 1;
  }
  out.append(url, from, std::string::npos);
}

// "YYYYMMDDhhmmss" of a broken-down time, as strftime's "%Y%m%d%H%M%S" writes it (the
// year unpadded beyond four digits).
void AppendStamp(std::string& out, const std::tm& tm) {
  const int year = tm.tm_year + 1900;
  if (year >= 1000 && year <= 9999) {
    out += static_cast<char>('0' + year / 1000);
    out += static_cast<char>('0' + year / 100 % 10);
    out += static_cast<char>('0' + year / 10 % 10);
    out += static_cast<char>('0' + year % 10);
  } else {
    out += std::to_string(year);
  }
  for (const int v : {tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec}) {
    out += static_cast<char>('0' + v / 10 % 10);
    out += static_cast<char>('0' + v % 10);
  }
}

}  // namespace

void AppendResultLine(std::string& line, const CUrlData& item, const std::vector<CPaperData::CSection>* sections) {
  std::tm tm{};
  const bool dated = ToLocalTime(item.date, tm);
  // The format "%s %s %s%s %s %s%s %s %s%s %s %s %s %s %s %d %s %s%s%s\n" filled with
  // "<u>", source, "</u>", " : ", "", " : ", "<i>", section, "</i>", "<a href=\"", link,
  // "\">", title, "</a>", "<b>", 0, "</b>", "<!-- ARTDATE=\"", date, "\" -->".
  line.reserve(line.size() + item.source.size() + item.url.size() + item.title.size() + 128);
  line += "<u> ";
  AppendLineText(line, item.source);
  line += " </u> :    : <i> ";
  if (sections && item.category >= 0 && static_cast<size_t>(item.category) < sections->size())
    AppendLineText(line, (*sections)[item.category].name);
  line += " </i><a href=\" ";
  AppendLineAddress(line, item.url);
  line += " \"> ";
  AppendLineText(line, item.title);
  line += " </a> <b> 0 </b> <!-- ARTDATE=\"";
  if (dated) AppendStamp(line, tm);
  line += "\" -->\n";
}

std::string FormatResultLine(const CUrlData& item, const std::vector<CPaperData::CSection>* sections) {
  std::string line;
  AppendResultLine(line, item, sections);
  return line;
}

}  // namespace cv::sources
