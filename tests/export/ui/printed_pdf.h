// Reading back what a print wrote, with poppler's tools: a page's text, the words of
// each page with their boxes, and the size of each page.
#pragma once
#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

namespace cv::test {

// The standard output of a shell command.
inline std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

// The text of one page (from 1), or of the whole file with page 0, in its layout.
inline std::string PdfText(const std::string& pdf, int page = 0) {
  const std::string range = page > 0 ? " -f " + std::to_string(page) + " -l " + std::to_string(page) : "";
  return Shell("pdftotext -layout" + range + " '" + pdf + "' - 2>/dev/null");
}

// A word of a page (pdftotext -bbox): its text, top and bottom in points from the top.
struct Word {
  std::string text;
  double top, bottom;
};
inline std::vector<std::vector<Word>> PdfWords(const std::string& pdf) {
  const std::string html = Shell("pdftotext -bbox '" + pdf + "' - 2>/dev/null");
  std::vector<std::vector<Word>> pages;
  const std::regex tag(R"re(<page |<word xMin="[\d.]+" yMin="([\d.]+)" xMax="[\d.]+" yMax="([\d.]+)">([^<]*)</word>)re");
  for (std::sregex_iterator it(html.begin(), html.end(), tag), end; it != end; ++it) {
    if ((*it)[0].str().rfind("<page", 0) == 0) pages.emplace_back();
    else if (!pages.empty()) pages.back().push_back({(*it)[3], std::stod((*it)[1]), std::stod((*it)[2])});
  }
  return pages;
}

// "612 x 792" for each page (pdfinfo), in whole points.
inline std::vector<std::string> PageSizes(const std::string& pdf) {
  const std::string info = Shell("pdfinfo -f 1 -l 9999 '" + pdf + "' 2>/dev/null");
  std::vector<std::string> sizes;
  const std::regex size(R"(Page\s+\d+ size:\s+([\d.]+) x ([\d.]+))");
  for (std::sregex_iterator it(info.begin(), info.end(), size), end; it != end; ++it)
    sizes.push_back(std::to_string(std::lround(std::stod((*it)[1]))) + " x " +
                    std::to_string(std::lround(std::stod((*it)[2]))));
  return sizes;
}

}  // namespace cv::test
