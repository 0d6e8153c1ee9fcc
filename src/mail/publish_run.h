// A publication over the running settings and the article table: the reviews of a
// filter read into a filter copy of the run's own, their articles walked in export
// order, the day's index composed by the page composer from the index templates, the
// pages stored in the local web folder or on the service.
#pragma once
#include <memory>
#include <string>

#include "mail/publish_engine.h"
#include "reviews/view_data.h"

namespace cv {

class ExportRowWalk;

// The article table as a publication reads it.
class ArticleTablePublishSource : public PublishSource {
 public:
  ArticleTablePublishSource();
  ~ArticleTablePublishSource() override;
  std::vector<PublishSelection> Select(int32_t filterId, int32_t reviewId, std::string& filterName) override;
  int CountRows(const std::string& expression) override;
  void Begin(const std::string& expression, bool withText = true) override;
  std::unique_ptr<CCache::CListRow> Next() override;

 private:
  CViewData view_;  // the run's own copy of the filter
  std::unique_ptr<ExportRowWalk> walk_;
};

// The page composer's publication index over the index templates of the settings.
class ComposerPublishIndex : public PublishIndexComposer {
 public:
  bool Compose(std::string& out, int mode, const std::vector<PublishIndexLine>& lines) override;
  std::string FailedTemplate() const override { return failed_; }

 private:
  std::string failed_;
};

// Runs a whole publication (interactive or multiple: `scheduled` off) with the
// running settings; holds the review list's read lock for the run.
void PublishReview(const PublishParams& params, bool scheduled);
// The worker's entry: PublishReview of the block, then 0.
unsigned PublishThreadProc(PublishParams* params);
// The scheduled publication of one entry, without a window, for today.
void PublishScheduled(int filterId, const std::string& folder, bool byReview, int reviewId, bool keep);

}  // namespace cv
