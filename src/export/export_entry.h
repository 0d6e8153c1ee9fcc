// The export record (CEntry): one page of an exported review or filter, as the HTML
// export fills the list and every output (printing, PDF, MHTML, CSV, mail) reads it.
// Entry 0 of a list the HTML export fills is the index entry: title "Indice", page
// file the index page's path, the filter's name and, for one review, its name.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace cv {

struct CEntry {
  std::string title;           // "Indice" in the index entry
  std::string url;             // the article's address on its source's site
  std::string source;          // ARTICLES field PAPER
  std::string review;          // name of the review the article belongs to
  std::string filter;          // name of the exported filter
  std::string pageFile;        // full path of the written page; empty in index-only exports
  std::string attachmentFile;  // full path of the file written beside the page, or empty
  std::string section;         // ARTICLES field SECTION
  std::string category;        // the name of the article's category
  int32_t relevance = 0;
  int64_t date = 0;            // seconds since 1970: DATE, or ARTDATE when asked for
};

using EntryList = std::vector<CEntry>;

}  // namespace cv
