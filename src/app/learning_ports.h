// The learning commands' interfaces (classify/learning_commands.h) over the article
// list pane and the program's article table.
#pragma once
#include "classify/learning_commands.h"

namespace cv {

class CCBData;
class ListPane;

class ListLearningRows : public LearningRowSource {
 public:
  explicit ListLearningRows(ListPane& list) : list_(list) {}
  std::vector<LearningRow> SelectedRows() override;
  void SetRowFrame(int index, uint8_t frame) override;
  void SetRowCategory(int index, int32_t category) override;
  void Repaint() override;

 private:
  ListPane& list_;
};

// The article table of the database; the rows' records are found as the list's other
// commands find them (again through the review's index when a pack moved them).
class ArticleLearningTable : public LearningArticleTable {
 public:
  ArticleLearningTable(CCBData& db, ListPane& list) : db_(db), list_(list) {}
  bool OpenForWriting() override;
  void Close() override;
  bool Load(const LearningRow& row, bool withText, LearningArticle& out) override;
  bool WriteMarks(const std::string& frame, std::optional<int32_t> category) override;

 private:
  CCBData& db_;
  ListPane& list_;
  bool skipText_ = false;
};

}  // namespace cv
