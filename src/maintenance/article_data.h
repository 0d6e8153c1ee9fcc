// "Modifica dati articolo..." (command 40149): the user corrects what the download
// stored about one article (dates, title, author, abstract, address, review, source,
// section, category) in the article data dialog (CModifyArticle); the changes are
// written back into the article's record and the list is filled again with the same
// row selected.
//
// Rules kept here:
// - The article is the first selected row of the list; its record is read through
//   the main database's article wrapper (the table the list shows).
// - The abstract is stored only when it differs from the one the dialog started
//   with; an abstract the dialog made up from the page and left alone is not stored,
//   one typed for an article that had none is.
// - A change that cannot be written (the table does not open, the record is gone or
//   another article took its place) is reported, never dropped in silence; the record
//   is not touched then.
// - The dialog's rules (its lists, the review and section it starts on, line breaks,
//   trimming, a changed source name becoming the host's custom name) are plain
//   functions that the window calls.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace cv {

class CCBArticle;
class CCBData;
struct ListRowRecord;

// Texts of the command's notices.
inline constexpr int kTextArticleNotSaved = 18001;    // the table could not be opened for writing
inline constexpr int kTextArticleGone = 18002;        // the record is gone or is another article now

// What the dialog shows and gives back (CModifyArticle's members).
struct ArticleDataValues {
  int64_t date = 0;
  int64_t artDate = 0;
  std::string title, author, url;
  std::string abstract;  // line breaks as "<br>", as the record keeps them
  std::string review;    // the review's title
  std::string source;
  std::string section;
  int categoryIndex = -1;
  bool operator==(const ArticleDataValues&) const = default;
};

// ---- the dialog's rules (CModifyArticle) ----

struct ArticleDataLists {
  std::vector<std::string> reviews;     // every review's title, sorted as the combo sorts
  std::vector<std::string> sources;     // the catalogue's source names
  std::vector<std::string> sections;    // the catalogue's section names
  std::vector<std::string> categories;  // the category names in table order
};
// The lists the dialog offers: the catalogue's sources and sections, the review
// titles read under the review list's lock, the categories.
ArticleDataLists LoadArticleDataLists();

// The entry of `items` to start on: the one equal to `text`, else the first that
// begins with it; -1 when none does (or the text is empty).
int PickListEntry(const std::vector<std::string>& items, const std::string& text);

// Line breaks of the abstract: "<br>" (any letter case) becomes a line end for the
// edit box; a line end ("\r\n", "\n" or "\r") becomes "<br>" for the record.
std::string AbstractForEditing(const std::string& stored);
std::string AbstractForStoring(const std::string& edited);

// The values as the dialog stores them: source, title, author, address and abstract
// without white space at either end.
void TrimArticleData(ArticleDataValues& v);

// A source name that changed (byte for byte) becomes the custom source name of the
// address's host ("cpapers.txt"); control characters are left out of both. True when
// a name was recorded.
bool RecordCustomSourceName(const std::string& sourceBefore, const ArticleDataValues& after);

// ---- the command (CMainFrame::OnModifyArticle) ----

// What the command needs of the main window besides the panes' host (the list pane,
// the database, the categories window, the find in the archive).
class ArticleDataWindows {
 public:
  virtual ~ArticleDataWindows() = default;
  // Runs the dialog modally on `values`; true on "&Salva" (the values are then the
  // user's, trimmed and with "<br>" line breaks).
  virtual bool EditArticleData(ArticleDataValues& values) = 0;
  // The list filled again with row `row` selected (the tree's current item selected
  // anew, with the row handed to the tree pane first).
  virtual void RefillList(int row) = 0;
  virtual void Notice(const std::string& text) = 0;
  // The plain text of a page prepared as the article pane shows it, which stands as
  // the abstract of an article without one. By default the page's text, cut at a word
  // to the abstract length of the settings.
  virtual std::string ExtractText(const std::string& page, const std::string& title);
};

enum class ArticleDataResult {
  kNothing,    // no list pane or no row selected
  kCancelled,  // the dialog was closed without saving
  kSaved,
  kNotSaved,   // the change could not be written (the user was told)
};

// The values of a list row, the record read (abstract and page), the abstract the
// dialog starts with.
ArticleDataResult OnModifyArticle(ArticleDataWindows& windows);

}  // namespace cv
