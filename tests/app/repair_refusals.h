// A repair of the article table that the disk stops at one of its steps, through the
// engine's write and sync seams: the header the copy is read through, the copy of the
// records into the scratch table, a sync of what the copy wrote. Shared by the
// start-up's table checks and the windowed program driven through its repair.
#pragma once
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/xbase/write_seam.h"
#include "platform/xbase/xbase.h"
#include "store/cb_article.h"

namespace cv::test {

// Whether the descriptor is a file of the article table or of its scratch copy (only
// the copy with `scratchOnly`).
inline bool ArticleTableFile(int fd, bool scratchOnly) {
  char path[4096];
  const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
  if (n <= 0) return false;
  const std::string file(path, static_cast<size_t>(n));
  const std::string name = file.substr(file.rfind('/') + 1);
  return name.find(scratchOnly ? "CBTEMP_ARTICLES." : "ARTICLES.") != std::string::npos;
}

struct RepairRefusal {
  const char* name;
  int error;          // the system's reason
  const char* words;  // the reason in the user's words (UTF-8)
  enum Step { kHeader, kCopy, kSync } step;
};

inline constexpr RepairRefusal kRepairRefusals[] = {
    {"at the header", EIO, "il disco ha segnalato un errore", RepairRefusal::kHeader},
    {"during the copy", ENOSPC, "il disco \xC3\xA8 pieno", RepairRefusal::kCopy},
    {"at the sync", EIO, "il disco ha segnalato un errore", RepairRefusal::kSync},
};

// Arms the seams for the step: a header written at the start of a file of the table or
// its copy; the copy's writes once 20 000 bytes are in it; every sync of either.
inline void ArmRepairRefusal(const RepairRefusal& refusal) {
  switch (refusal.step) {
    case RepairRefusal::kHeader:
      xbase::SetWriteSeam([](int fd, uint64_t offset, size_t) { return offset == 0 && ArticleTableFile(fd, false) ? EIO : 0; });
      break;
    case RepairRefusal::kCopy: {
      auto written = std::make_shared<uint64_t>(0);
      xbase::SetWriteSeam([written](int fd, uint64_t, size_t length) {
        if (!ArticleTableFile(fd, true)) return 0;
        *written += length;
        return *written > 20000 ? ENOSPC : 0;
      });
      break;
    }
    case RepairRefusal::kSync:
      xbase::SetSyncSeam([](int fd) { return ArticleTableFile(fd, false) ? EIO : 0; });
      break;
  }
}

inline void DisarmRepairRefusal() {
  xbase::SetWriteSeam(nullptr);
  xbase::SetSyncSeam(nullptr);
}

inline constexpr int kRepairArticles = 80;

inline std::string RepairArticlePage(int i) { return "<html><body>" + std::to_string(i) + std::string(600, 'p') + "</body></html>"; }

// Fills the (new, empty) article table with the articles the repair copies.
inline bool FillArticlesForRepair(CCBArticle& articles) {
  if (!articles.Open(0)) return false;
  bool ok = true;
  for (int i = 1; ok && i <= kRepairArticles; ++i) {
    ok = articles.AddNew();
    articles.reviewId = 3;
    articles.url = "http://a.it/" + std::to_string(i);
    articles.title = "Articolo " + std::to_string(i);
    articles.text = RepairArticlePage(i);
    ok = ok && articles.Update();
  }
  articles.Close();
  return ok;
}

// What is wrong with the table after a repair that completed ("" when nothing): every
// article there with its page, and the text memo still marked as a field of bytes.
inline std::string ArticlesAfterRepair(CCBArticle& articles) {
  if (!articles.Open(1)) return "the table does not open";
  std::string wrong;
  if (articles.table()->RecordCount() != kRepairArticles)
    wrong = std::to_string(articles.table()->RecordCount()) + " records";
  else if (!articles.Go(kRepairArticles) || articles.text != RepairArticlePage(kRepairArticles))
    wrong = "the last article's page differs";
  const int text = articles.table()->FieldIndex("TEXT");
  if (wrong.empty() && (text < 0 || (articles.table()->Field(text).flags & xbase::kFieldBinary) == 0))
    wrong = "the text memo lost its mark as a field of bytes";
  articles.Close();
  return wrong;
}

}  // namespace cv::test
