// PDF and MHTML export of 500 articles of 30 KB each. The PDF writer is measured in
// pages per second and bytes beside wkhtmltopdf (Debian) converting the same pages;
// the MHTML writer in time and bytes beside Python's email package composing the same
// parts. Run: build/bench/export_docs/bench_export_docs [articles]
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "export/docs/mhtml_review.h"
#include "export/docs/pdf_review.h"

namespace {

using Clock = std::chrono::steady_clock;

// Seconds from a start point to now; the steady clock is not moved by changes to the system time.
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// A missing file gives -1, which the report prints as its size.
long long FileSize(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// Reads the command's output to its end before pclose; a pipe that cannot be opened gives an empty
// string.
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// Takes the count from the "Pages:" line of pdfinfo. Without that line, because the tool or the
// document is missing, the result is -1.
int PdfPages(const std::string& path) {
  std::smatch m;
  std::string info = Output("pdfinfo '" + path + "' 2>/dev/null");
  return std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)")) ? std::stoi(m[1]) : -1;
}

// Article pages of about 30 KB of Italian-looking paragraphs, the same on every run.
cv::EntryList MakePages(const std::string& folder, int count) {
  static const char* words[] = {"governo", "ministro", "la",    "riforma", "del",      "lavoro", "approvata",
                                "oggi",    "in",       "aula",  "con",     "voti",     "favorevoli", "e",
                                "contrari", "secondo", "fonti", "vicine",  "all'esecutivo", "mercati"};
  // Entry 0 is the index and has no page file, so loops over the articles start at 1.
  cv::EntryList entries(1);
  entries[0].title = "Indice";
  // The fixed seed makes the text repeatable; it runs on from article to article, so their texts
  // differ.
  unsigned seed = 12345;
  for (int i = 1; i <= count; ++i) {
    cv::CEntry e;
    e.title = "Articolo numero " + std::to_string(i) + " sulla riforma del lavoro";
    // Every third article goes to "Economia": 3, 6, 9 and so on.
    e.review = i % 3 ? "Politica" : "Economia";
    e.source = i % 2 ? "Stampa, La (Torino)" : "Corriere della Sera";
    e.section = "Interni";
    e.url = "https://example.com/articolo/" + std::to_string(i);
    e.date = 1700000000 + i * 600;
    e.pageFile = folder + "/Art_b_" + std::to_string(i) + ".htm";
    std::string page = "<html><head><title>" + e.title + "</title></head><body><h1>" + e.title + "</h1>\n";
    // The size is tested between paragraphs, so a page ends a little over 30 000 bytes, by less
    // than one paragraph.
    while (page.size() < 30000) {
      page += "<p>";
      for (int w = 0; w < 60; ++w) {
        // A linear congruential step; the unsigned product wraps by design. The word is picked
        // from the upper bits, as the low bits of such a generator repeat in short cycles. The 20
        // must match the length of the word list.
        seed = seed * 1103515245u + 12345u;
        page += words[(seed >> 16) % 20];
        page += ' ';
      }
      page += "</p>\n";
    }
    page += "</body></html>\n";
    // The temporary stream closes at the end of the statement, so the page is fully on disk before
    // it is used.
    std::ofstream(e.pageFile, std::ios::binary) << page;
    entries.push_back(e);
  }
  return entries;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 500;
  std::string pattern = (std::filesystem::temp_directory_path() / "cvbenchXXXXXX").string();
  // mkdtemp writes the final name into pattern itself, hence the non-const data().
  const std::string dir = mkdtemp(pattern.data());
  const std::string pages = dir + "/pages";
  std::filesystem::create_directory(pages);
  cv::EntryList entries = MakePages(pages, count);
  std::printf("%d articles of about 30 KB in %s\n", count, pages.c_str());

  cv::PdfTextSource source;
  // Fixed callbacks: no page is altered here, and each review gets the same two keywords, which
  // also occur in every article title.
  source.preparePage = [](std::string&) { return std::string(); };
  source.reviewKeywords = [](const std::string&) { return std::string("riforma lavoro"); };
  auto t = Clock::now();
  const std::string ours = dir + "/ours.pdf";
  std::string error;
  if (!cv::WritePdfReview(entries, true, pages, ours, true, &error, source)) std::printf("PDF failed: %s\n", error.c_str());
  const double pdfTime = Seconds(t);
  const int ourPages = PdfPages(ours);
  std::printf("PDF export:   %.3f s, %d pages, %.0f pages/s, %lld bytes\n", pdfTime, ourPages, ourPages / pdfTime,
              FileSize(ours));

  std::string list;
  // Quoted paths, each with a leading space, ready to be appended to the Python command line.
  for (size_t i = 1; i < entries.size(); ++i) list += " '" + entries[i].pageFile + "'";
  // Debian's wkhtmltopdf (unpatched Qt) takes one input document: the same pages'
  // bodies, each starting a new page, in one file.
  const std::string combined = dir + "/all.html";
  {
    // The block around this stream closes it, so the file is complete before wkhtmltopdf opens it.
    std::ofstream out(combined, std::ios::binary);
    out << "<html><head><meta charset=\"windows-1252\"></head><body>\n";
    for (size_t i = 1; i < entries.size(); ++i) {
      std::ifstream in(entries[i].pageFile, std::ios::binary);
      std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // The 6 is the length of "<body>". With b = 10 and e = 50, substr(16, 34) takes bytes 16 to
      // 49, the body without its tags.
      size_t b = page.find("<body>"), e = page.rfind("</body>");
      out << "<div style=\"page-break-before:always\">" << page.substr(b + 6, e - b - 6) << "</div>\n";
    }
    out << "</body></html>\n";
  }
  const std::string theirs = dir + "/wkhtmltopdf.pdf";
  // With no X display the tool runs under xvfb-run, whose start-up then counts in wkTime.
  const bool display = getenv("DISPLAY") != nullptr;
  t = Clock::now();
  const int wkStatus = std::system(((display ? "" : "xvfb-run -a ") +
                                    std::string("wkhtmltopdf -q -s A4 --disable-javascript '") + combined + "' '" +
                                    theirs + "' 2>&1 | grep -v XDG_RUNTIME_DIR")
                                       .c_str());
  const double wkTime = Seconds(t);
  const int wkPages = PdfPages(theirs);
  // The page count decides success, because the shell returns the status of grep, the last command
  // of the pipe, not that of wkhtmltopdf.
  if (wkPages > 0) {
    std::printf("wkhtmltopdf:  %.3f s, %d pages, %.0f pages/s, %lld bytes\n", wkTime, wkPages, wkPages / wkTime,
                FileSize(theirs));
    // A speed ratio above 1 means ours is faster; a size ratio below 1 means ours is smaller.
    std::printf("ratio pages/s ours/wkhtmltopdf %.1f, size ours/wkhtmltopdf %.2f\n",
                (ourPages / pdfTime) / (wkPages / wkTime), double(FileSize(ours)) / FileSize(theirs));
  } else {
    std::printf("wkhtmltopdf: no document (status %d; installed by scripts/install-deps.sh)\n", wkStatus);
  }

  // Python first: the export deletes the pages it packed.
  const std::string pyOut = dir + "/python.mhtml";
  t = Clock::now();
  std::system(("python3 '" CV_BENCH_DIR "/compose_mhtml.py' '" + pyOut + "'" + list).c_str());
  double pyTime = Seconds(t);
  // The interpreter's start-up is not the composer's work.
  t = Clock::now();
  // Runs only the imports to estimate start-up: 1.5 s in all less 0.3 s here leaves 1.2 s for
  // composing.
  std::system("python3 -c 'import email.mime.multipart, email.mime.text, email.policy'");
  const double pyStart = Seconds(t);
  pyTime -= pyStart;
  const std::string mhtml = dir + "/ours.mhtml";
  t = Clock::now();
  // This must stay after the wkhtmltopdf and Python runs, which read the same page files.
  if (!cv::WriteMhtmlReview(entries, pages, mhtml, &error)) std::printf("MHTML failed: %s\n", error.c_str());
  const double mhtmlTime = Seconds(t);
  std::printf("MHTML export: %.3f s, %lld bytes\n", mhtmlTime, FileSize(mhtml));
  std::printf("Python email: %.3f s (after %.3f s of start-up), %lld bytes\n", pyTime, pyStart, FileSize(pyOut));
  // Here a time ratio below 1 means ours is faster.
  std::printf("ratio time ours/python %.2f, size ours/python %.2f\n", mhtmlTime / pyTime,
              double(FileSize(mhtml)) / FileSize(pyOut));
  std::error_code ec;
  // The error_code form does not throw on a file system error, so a failed clean-up does not spoil
  // a finished run.
  std::filesystem::remove_all(dir, ec);
  return 0;
}
