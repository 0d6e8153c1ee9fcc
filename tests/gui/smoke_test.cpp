#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/stattext.h>

#include "gui_test_environment.h"

TEST(GuiToolkit, AFrameOpensShowsAControlAndCloses) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "smoke", wxDefaultPosition, wxSize(320, 200));
  auto* label = new wxStaticText(frame, wxID_ANY, "Clipvane");
  frame->Show();
  cv::test::PumpEvents(100);
  EXPECT_TRUE(frame->IsShown());
  EXPECT_EQ(label->GetLabel(), "Clipvane");
  frame->Close(true);
  frame->Destroy();
  cv::test::PumpEvents(50);
}
