// What the publishing tests share: article rows of a test's own handed out by a fake
// article source, an index composer with plain marks, a progress recorder, a
// connection notice that answers from a script, and a local folder configuration.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mail/publish_engine.h"
#include "mail/publish_storage.h"
#include "net/conn_err.h"

namespace cv::testing {

inline CCache::CListRow Row(const std::string& title, const std::string& source, const std::string& text,
                            int64_t date = 1700000000) {
  CCache::CListRow r;
  r.title = title;
  r.source = source;
  r.section = "Cronaca";
  r.url = "http://news.example/" + title;
  r.text = text;
  r.date = date;
  r.artDate = date;
  r.reviewId = 3;
  return r;
}

// Reviews named by expression; each expression hands out its rows in order. A stop
// can be raised after a given number of rows.
class FakeSource : public PublishSource {
 public:
  std::vector<PublishSelection> selections;
  std::map<std::string, std::vector<CCache::CListRow>> rows;
  int stopAfter = -1;  // sets g_bPublishStop when this many rows were handed out

  std::vector<PublishSelection> Select(int32_t, int32_t reviewId, std::string& filterName) override {
    filterName = "Mattina";
    selectedReview = reviewId;
    return selections;
  }
  // Stops the run after `rows` more rows were handed out with their texts (the walks
  // that store pages; the numbering's walk ahead is not counted).
  void StopAfterMore(int rows) { stopAfter = handed_ + rows; }
  int CountRows(const std::string& expression) override { return static_cast<int>(rows[expression].size()); }
  void Begin(const std::string& expression, bool withText = true) override {
    current_ = &rows[expression];
    next_ = 0;
    withText_ = withText;
  }
  std::unique_ptr<CCache::CListRow> Next() override {
    if (withText_ && stopAfter >= 0 && handed_ == stopAfter) g_bPublishStop = true;
    if (!current_ || next_ >= current_->size()) return nullptr;
    if (!withText_) {
      auto row = std::make_unique<CCache::CListRow>((*current_)[next_++]);
      row->text.clear();
      return row;
    }
    ++handed_;
    return std::make_unique<CCache::CListRow>((*current_)[next_++]);
  }
  int32_t selectedReview = 0;

 private:
  std::vector<CCache::CListRow>* current_ = nullptr;
  size_t next_ = 0;
  bool withText_ = true;
  int handed_ = 0;
};

class MarkComposer : public PublishIndexComposer {
 public:
  bool Compose(std::string& out, int mode, const std::vector<PublishIndexLine>& lines) override {
    if (mode & kIndexHead) out += "<html>HEAD\n";
    for (const auto& l : lines) out += "<a href=\"" + l.pageFile + "\">" + l.title + "</a> " + l.reviewLabel + "\n";
    if (mode & kIndexFoot) out += "FOOT</html>\n";
    return true;
  }
};

// The environment of a test run: the fake source with one review ("Politica", two
// articles of two sources) and the marking composer; no highlight, no made abstract.
inline void UseTestDay(PublishEnvironment& env, FakeSource& source, MarkComposer& composer,
                       const std::string& articleTemplate) {
  env.source = &source;
  env.composer = &composer;
  env.options.noHigh = true;
  env.options.noAbstract = true;
  env.articleTemplate = articleTemplate;
  source.selections = {{3, "Politica", "R3"}};
  source.rows["R3"] = {Row("uno", "Corriere", "<html><body><p>primo</p></body></html>"),
                       Row("due", "Stampa", "<html><body><p>secondo</p></body></html>")};
}

class ProgressRecorder : public PublishProgress {
 public:
  void SetRange(int total) override { range = total; }
  void Advance() override { ++position; }
  void Done() override { ++done; }
  int range = -1, position = 0, done = 0;
};

// Answers the connection notices from a script (kIdOk: retry); counts them.
class ScriptedNotice : public ConnErrPrompt {
 public:
  explicit ScriptedNotice(std::vector<int> answers) : answers_(std::move(answers)) { SetConnErrPrompt(this); }
  ~ScriptedNotice() override { SetConnErrPrompt(nullptr); }
  int Show(CConnErrDlg& notice) override {
    messages.push_back(notice.MessageId());
    if (onShow) onShow();
    const size_t n = shown++;
    return n < answers_.size() ? answers_[n] : kIdCancel;
  }
  int shown = 0;
  std::vector<int> messages;
  std::function<void()> onShow;  // runs before each answer (the test's "meanwhile")

 private:
  std::vector<int> answers_;
};

// A clock whose pauses take no time.
class InstantClock : public NoticeClock {
 public:
  std::chrono::milliseconds Now() override { return now_; }
  void Sleep(std::chrono::milliseconds span) override {
    now_ += span;
    ++sleeps;
  }
  int sleeps = 0;

 private:
  std::chrono::milliseconds now_{0};
};

inline std::string Slurp(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return "<missing>";
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

}  // namespace cv::testing
