/*
 * Connects the publication engine to the running program: the article table supplies the rows, the
 * page composer builds the index, and the settings choose the storage. The interactive and
 * scheduled entries both end in the PublishReview taking a flag, which builds these parts as
 * locals and passes them to the engine's overload.
 */
#include "mail/publish_run.h"

#include "export/jobs/export_walk.h"
#include "export/page_composer.h"
#include "pages/page_helpers.h"
#include "mail/publish_storage.h"
#include "panes/article_page.h"
#include "retrieval/query_result.h"
#include "reviews/query_lock.h"

namespace cv {

ArticleTablePublishSource::ArticleTablePublishSource() = default;
ArticleTablePublishSource::~ArticleTablePublishSource() = default;

std::vector<PublishSelection> ArticleTablePublishSource::Select(int32_t filterId, int32_t reviewId,
                                                                std::string& filterName) {
  std::vector<PublishSelection> out;
  for (ExportSelection& s : SelectFilterReviews(view_, filterId, reviewId))
    out.push_back({s.reviewId, std::move(s.reviewName), std::move(s.expression)});
  // Read after the call above, which is given view_ to load the filter into.
  filterName = view_.name;
  return out;
}

// Counts with a walk of its own, so a walk opened by Begin keeps its place.
int ArticleTablePublishSource::CountRows(const std::string& expression) {
  CCache holder;
  holder.filter = expression;
  holder.sortExpression = ExportOrderExpression();
  holder.ascending = 1;
  ListRowWalk walk(holder);
  return walk.Count();
}

// Replaces any earlier walk; the flag is inverted because the export walk is told to leave texts
// out.
void ArticleTablePublishSource::Begin(const std::string& expression, bool withText) {
  walk_ = std::make_unique<ExportRowWalk>();
  walk_->Begin(expression, !withText, false);
}

// Null when Begin has not been called.
std::unique_ptr<CCache::CListRow> ArticleTablePublishSource::Next() { return walk_ ? walk_->Next() : nullptr; }

bool ComposerPublishIndex::Compose(std::string& out, int mode, const std::vector<PublishIndexLine>& lines) {
  // Sized once up front: growing it later would move the elements and leave the collected pointers
  // dangling.
  std::vector<CQueryLine> held(lines.size());
  std::vector<const CQueryLine*> pointers;
  for (size_t i = 0; i < lines.size(); ++i) {
    CQueryLine& q = held[i];
    q.reviewName = lines[i].reviewLabel;
    q.source = lines[i].source;
    q.section = lines[i].section;
    q.title = lines[i].title;
    q.author = lines[i].author;
    q.url = lines[i].url;
    q.pageFile = lines[i].pageFile;
    q.dateText = lines[i].dateText;
    q.reviewId = lines[i].reviewId;
    pointers.push_back(&q);
  }
  CPageComposer composer;
  const bool ok = composer.ComposePublishIndex(out, mode, pointers);
  // Copied out because the composer ends with this call; a success clears an earlier failure.
  failed_ = ok ? std::string() : composer.failedTemplate;
  return ok;
}

void PublishReview(const PublishParams& params, bool scheduled) {
  auto storage = MakePublishStorage(PublishConfig::FromSettings(scheduled));
  ArticleTablePublishSource source;
  ComposerPublishIndex composer;
  PublishEnvironment env;
  // The environment holds bare pointers, so these locals must outlive the engine call below.
  env.source = &source;
  env.composer = &composer;
  env.storage = storage.get();
  env.options = PublishOptions::FromSettings(scheduled);
  env.articleTemplatePath = ArticleTemplatePath();
  env.articleTemplate = ReadFileToString(env.articleTemplatePath);
  CQueryLock lock(true);
  PublishReview(params, env);
}

unsigned PublishThreadProc(PublishParams* params) {
  // The block is only borrowed: it must stay valid until the run returns, and is not freed here.
  PublishReview(*params, false);
  return 0;
}

void PublishScheduled(int filterId, const std::string& folder, bool byReview, int reviewId, bool keep) {
  PublishParams params;
  params.filterId = filterId;
  params.reviewGiven = byReview;
  params.reviewId = reviewId;
  params.folder = folder;
  params.keep = keep;
  PublishReview(params, true);
}

}  // namespace cv
