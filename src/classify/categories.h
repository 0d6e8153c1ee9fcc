// The table of article categories: id, name and colour of every category. Three
// built-ins always exist and are never written to "category.cfg": 0 "Nessuna" (no
// category), -1 "Non recuperato" (page not fetched), -2 "Non pertinente" (not
// relevant); user categories have positive ids, and one of them, "Pubblicato", is
// present after every load. After loading the order is Nessuna, Non pertinente, Non
// recuperato, then the user categories in file order; lookups by index use it.
//
// The table is guarded by its own lock, so the classifier's file writer may read
// names from a worker thread while the user interface changes the table.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "classify/services.h"

namespace cv {

class CBayesClassifier;

// A colour as Windows stores it: red in the low byte, then green, then blue.
using ColorRef = uint32_t;
constexpr ColorRef Rgb(unsigned r, unsigned g, unsigned b) { return r | (g << 8) | (b << 16); }

// The 16 colours a category may take, by palette index (0 black ... 15 aqua); an
// index outside 0..15 gives black.
ColorRef PaletteColor(int index);
// The palette index of a colour, 0 when it is not one of the 16.
int PaletteIndex(ColorRef color);

// A name the editor may store: ';', CR and LF would break "category.cfg".
bool IsValidCategoryName(const std::string& name);

class CCategoryData {
 public:
  struct CCategory {
    int32_t id = 0;
    std::string name;
    ColorRef color = 0;
  };

  CCategoryData();
  CCategoryData(const CCategoryData& other);
  CCategoryData& operator=(const CCategoryData& other);
  virtual ~CCategoryData();

  // Rebuilds the table from "category.cfg" in `folder`, else from the older
  // "categ.cfg" (then writing "category.cfg"), else from the default set (written
  // too). False only when the default set could not be written. A file that is not a
  // regular file or is larger than kMaxCategoryFileBytes is refused unread, moved
  // aside and reported (store/data_files.h), and counts as missing.
  bool Load(const std::string& folder);
  // Writes one "id;name;colour" line (CR LF) per user category to "category.cfg",
  // through a temporary file renamed into place. False when it cannot be written.
  bool Save(const std::string& folder) const;

  // Copies; an index or id not in the table gives {0, "Nessuna", 0}.
  CCategory GetAt(int index) const;
  CCategory Lookup(int32_t id) const;
  int32_t GetIdAt(int index) const;
  std::string GetNameAt(int index) const;
  std::string GetName(int32_t id) const;
  // Index of the id; 0 when it is not in the table.
  int GetIndex(int32_t id) const;
  ColorRef GetColor(int32_t id) const;
  int Count() const;
  std::vector<CCategory> All() const;

  // While reading a file: false for an id below 1, an id already in the table, or a
  // non-empty name already in it apart from letter case.
  bool IsNewCategory(int32_t id, const std::string& name) const;

  // The editor's operations. Add gives the new id (one above the highest) or 0 when
  // the name is refused; Modify false for a refused name or an unknown id; Remove
  // takes the entry out and tells whether there was one.
  int32_t Add(const std::string& name, ColorRef color);
  bool Modify(int32_t id, const std::string& name, ColorRef color);
  bool Remove(int32_t id);

 private:
  void RebuildMap();
  // Load under the lock; the messages of refused files go into `refused`.
  bool LoadLocked(const std::string& folder, std::vector<std::string>& refused);
  int32_t NewIdLocked() const;
  bool IsNewLocked(int32_t id, const std::string& name) const;
  void InsertBuiltIns(const std::string& notFetched, const std::string& notRelevant);
  CCategory NoneCategory() const;
  bool SaveLocked(const std::string& folder) const;

  mutable std::mutex mutex_;
  std::vector<CCategory> entries_;
  std::map<int32_t, size_t> index_;
};

// The program's table, and the operations other subsystems call by these names.
CCategoryData& TheCategories();
bool LoadCategories();  // from the data folder
bool SaveCategories();
std::string GetCategoryNameAt(int index);
std::string GetCategoryName(int32_t id);
int GetCategoryIndex(int32_t id);
ColorRef GetCategoryColor(int32_t id);
// Byte-for-byte equality, a predicate for searches in string lists.
bool IsSameString(const std::string& a, const std::string& b);

// What deleting a category touches outside this subsystem. The application shell
// installs the article table at start-up; `listRows` is null while there is no main
// window.
struct CategoryServices {
  std::shared_ptr<CategoryArticleTable> articles;
  std::shared_ptr<CategoryListRows> listRows;
};
void InstallCategoryServices(CategoryServices services);

// Removes a category everywhere: the archive search is stopped, the entry leaves the
// table, articles and list rows of the category get category 0, and its bucket in
// every review's classifier merges into bucket 0. An id not in the table changes
// nothing. False when the article table could not be updated, and false with nothing
// changed when no article table is installed (the articles would keep the category);
// `error`, when given, then receives a message. The table is not saved here: the
// editor's caller saves and reloads it.
bool DeleteCategory(int32_t id, CCategoryData& table, CBayesClassifier& classifier,
                    const CategoryServices& services, std::string* error = nullptr);
// The program's table, classifier and services.
bool DeleteCategory(int32_t id, std::string* error = nullptr);

}  // namespace cv
