// The panes' fixture (a data folder with every table, the review tables attached, a
// host that records what the commands ask of the frame) with a list pane over a list
// control that keeps its state in plain members, and the program's real search flag
// behind the host's find-in-the-archive calls.
#pragma once
#include <memory>

#include "panes/list_pane.h"
#include "panes_fixture.h"
#include "reviews/find_text.h"

namespace cv::test {

class MaintenanceHost : public RecordingHost {
 public:
  bool FindInArchiveRunning() const override { return cv::FindInArchiveRunning(); }
  void StopFindInArchive() override {
    ++findStops;
    cv::StopFindInArchive();
  }
};

class MaintenanceFixture : public PanesFixture {
 protected:
  void SetUp() override {
    PanesFixture::SetUp();
    LoadStringTableFrom(CV_RES_DIR "/strings");
    frame_.db = db_.get();
    SetPaneHost(&frame_);
    list_ = std::make_unique<ListPane>(port_, &sink_, &sink_);
    frame_.list = list_.get();
    frame_.openMode = kModeReview;
  }
  void TearDown() override {
    cv::StopFindInArchive();
    frame_.list = nullptr;
    list_.reset();
    PanesFixture::TearDown();
  }
  // Fills the list with the articles of a review and waits for the fill.
  void ShowReview(int32_t review) {
    NodeRef node;
    node.kind = NodeKind::kReview;
    node.reviewId = review;
    list_->ShowReviewSelection(node, -1);
    list_->Cache().WaitCacheIdle();
    port_.count = list_->Cache().RowCount();
  }
  std::vector<std::string> RowTitles() {
    std::vector<std::string> out;
    for (int i = 0; i < list_->Cache().RowCount(); ++i) out.push_back(list_->Cache().Row(i)->title);
    return out;
  }

  MaintenanceHost frame_;
  FakeListPort port_;
  RecordingSink sink_;
  std::unique_ptr<ListPane> list_;
};

}  // namespace cv::test
