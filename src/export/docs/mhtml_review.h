// The MHTML export of a review or filter: one MIME file (multipart/related, the
// frameset page first) that a browser opens as a small site: a title bar on top, an
// index of the articles grouped by review and source in lists that open and close,
// and the chosen article on the right. Pages refer to each other and to the two
// images by "cid:" content ids.
//
// Templates "mhtml_fs.htm" and "mhtml_top.htm" in the program folder replace the
// built-in frameset and title bar. They are never used as printf formats: their "%s"
// and number fields are filled in order by counted substitution, and any other "%"
// stays text.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "export/export_entry.h"

namespace cv {

// One argument of a template field: a text for "%s", a number for "%u"/"%02u"/"%d".
struct TemplateArgument {
  std::string text;
  long long number = 0;
  bool isNumber = false;
};

// `pattern` with its "%s", "%d", "%u" fields (optionally "0" and a width of one
// digit, as "%02u") filled in order by `arguments`; a field past the last argument
// and every other "%" are kept as they stand.
std::string FillTemplateFields(std::string_view pattern, const std::vector<TemplateArgument>& arguments);

// The text after the last "/" or "\" of a path (the whole path without one).
std::string PartNameOf(std::string_view path);

// Writes the program's GIF image `name` ("MINUSBL.GIF", "PLUSBL.GIF") to `path`;
// false when there is no such image or the file cannot be written.
bool LoadGifResource(const std::string& name, const std::string& path);

struct MhtmlOptions {
  // Where "mhtml_fs.htm" and "mhtml_top.htm" are looked for; empty: the program folder.
  std::string templateFolder;
  // The time the title bar shows; 0: now.
  std::time_t now = 0;
  // Boundaries from this seed (tests comparing whole files); 0: random.
  uint64_t boundarySeed = 0;
};

// The index page and the title-bar page of the sorted `articles` (no index entry).
void BuildMhtmlIndexPage(const EntryList& articles, std::string& index, std::string& top,
                         const MhtmlOptions& options = {});

// Writes the MHTML file of `entries` (entry 0 the index entry) to `path` and deletes
// the exported files and the images it wrote into `folder`. The list loses its index
// entry and is left sorted by filter, review, source and title. With fewer than two
// entries nothing is written and the result is true. False, with the reason in
// `error` (without the file's name), when the file cannot be written (nothing is
// left at `path` then).
bool WriteMhtmlReview(EntryList& entries, const std::string& folder, const std::string& path,
                      std::string* error = nullptr, const MhtmlOptions& options = {});

}  // namespace cv
