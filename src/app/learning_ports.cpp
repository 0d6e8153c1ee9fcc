// The learning commands over the list pane and the article table; see learning_ports.h.
#include "app/learning_ports.h"

#include "panes/list_pane.h"
#include "retrieval/page_prepare.h"
#include "sources/paper_data.h"
#include "store/cb_data.h"

namespace cv {

namespace {
// The row to change in place, null for a row that does not exist.
ListRowRecord* MutableRow(ListPane& list, int index) {
  return list.RowAt(index) ? list.Cache().Row(index) : nullptr;
}
}  // namespace

std::vector<LearningRow> ListLearningRows::SelectedRows() {
  std::vector<LearningRow> rows;
  for (int k : list_.Port().SelectedRows()) {
    const ListRowRecord* r = list_.RowAt(k);
    if (!r) continue;
    LearningRow row;
    row.index = k;
    row.recno = r->recno;
    row.reviewId = r->reviewId;
    // Load converts the table's URL with the same call and width, so both sides have the same
    // form.
    row.url = StoredFieldText(RowText(r->url), kArticleUrlWidth);
    row.category = r->category;
    row.frame = r->pageKind;
    rows.push_back(row);
  }
  return rows;
}

void ListLearningRows::SetRowFrame(int index, uint8_t frame) {
  // Changes only the list's cached row; the table record is written by WriteMarks, and the screen
  // changes after Repaint.
  if (ListRowRecord* r = MutableRow(list_, index)) r->pageKind = frame;
}

void ListLearningRows::SetRowCategory(int index, int32_t category) {
  if (ListRowRecord* r = MutableRow(list_, index)) r->category = category;
}

void ListLearningRows::Repaint() { list_.Port().Invalidate(); }

bool ArticleLearningTable::OpenForWriting() {
  // Load and WriteMarks overwrite this flag on the shared table, so it is saved before opening and
  // put back by Close. Close must therefore follow a call of this method.
  skipText_ = db_.articles.skipText;
  return db_.articles.Open(0);
}

void ArticleLearningTable::Close() {
  db_.articles.skipText = skipText_;
  db_.articles.Close();
}

bool ArticleLearningTable::Load(const LearningRow& row, bool withText, LearningArticle& out) {
  CCBArticle& a = db_.articles;
  ListRowRecord* listRow = MutableRow(list_, row.index);
  if (!listRow) return false;
  // Set before GoToListRow, since it governs the record read there.
  a.skipText = !withText;
  int32_t recno = 0;
  if (!GoToListRow(a, *listRow, &recno)) return false;
  // Keeps the record number just found in the list row, so that later lookups start from it; 0
  // leaves the old one.
  if (recno != 0) listRow->recno = recno;
  out.reviewId = a.reviewId;
  out.url = StoredFieldText(a.url, kArticleUrlWidth);
  out.frame = a.frame;
  std::string page = withText ? a.text : std::string(), head;
  if (!page.empty()) PrepareArticlePage(page, head, true);
  out.document = a.title + " " + page;
  if (!a.author.empty()) out.document += " " + a.author;
  out.languageMode = PaperCatalogue::Current()->GetPaperContinentByName(a.source);
  return true;
}

// Updates the record the table stands on, so a successful Load of the same row must come directly
// before.
bool ArticleLearningTable::WriteMarks(const std::string& frame, std::optional<int32_t> category) {
  CCBArticle& a = db_.articles;
  // The page text stays as stored.
  a.skipText = true;
  a.frame = frame;
  // Without a value, the category read by Load is written back unchanged.
  if (category) a.category = *category;
  return a.Update();
}

}  // namespace cv
