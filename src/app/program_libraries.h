// What the main program installs into its libraries and loads into memory at start-up:
// the review tables and the review list's services (catalogue, classifier, article
// deletion), the classifier's collaborators (review titles, categories), the category
// services (article table), the database's error notices, then the classifier, the
// source catalogue, the reviews and the categories. Everything installed is taken back
// (in reverse order) before the objects it points at go.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/startup_ports.h"
#include "reviews/review_services.h"

namespace cv {

class CCBArticle;

class Prompts;
class StoreDatabase;

// The review list's neighbours, over the program's database, catalogue and classifier.
class ProgramReviewServices : public ReviewServices {
 public:
  explicit ProgramReviewServices(StoreDatabase& db) : db_(db) {}
  // The catalogue's highest id; every id while no catalogue is loaded, so that no
  // source of a review is dropped for want of a catalogue.
  int32_t HighestSourceId() const override;
  bool HasClass(int32_t reviewId) override;
  void DeleteClass(int32_t reviewId) override;
  void AddClass(int32_t reviewId) override;
  void DeleteReviewArticles(int32_t reviewId) override;

 private:
  StoreDatabase& db_;
};

// Deletes every article of the review in the table the wrapper is bound to (each
// counted in the deleted-articles counter); the number deleted, -1 when the table
// does not open for writing.
int DeleteArticlesOfReview(CCBArticle& articles, int32_t reviewId);

// Empties the learning mark (FRAME) of the stored articles of a review (-1: of every
// article). The article table is opened for writing first; when it cannot be, nothing
// happens and the result is none. Otherwise `afterOpen` runs, then the marks are
// emptied (the page texts are left alone); the result is how many were emptied.
std::optional<int> ClearArticleLearningMarks(StoreDatabase& db, int32_t reviewId,
                                             const std::function<void()>& afterOpen);

class ProgramLibraries : public LibrariesPort {
 public:
  ProgramLibraries(StoreDatabase& db, Prompts& prompts);
  ~ProgramLibraries() override;

  void InstallServices() override;
  void LoadClassifier() override;
  int LoadCatalogue() override;
  bool RefreshCatalogue() override;
  void LoadReviews() override;
  void LoadCategories() override;
  void ReleaseReviews() override;

  // Fetches the catalogue from the central server (the retrieval subsystem's server
  // files); without it a refresh fails.
  std::function<bool()> refreshCatalogue;

 private:
  void Uninstall();

  StoreDatabase& db_;
  Prompts& prompts_;
  std::unique_ptr<ProgramReviewServices> reviewServices_;
  // Undo steps of what InstallServices installed, run last first.
  std::vector<std::function<void()>> undo_;
};

}  // namespace cv
