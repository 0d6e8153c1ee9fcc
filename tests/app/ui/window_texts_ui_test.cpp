// The texts a user reads in the windows, whatever the desktop's language: messages
// under the product's name.
#include <gtest/gtest.h>
#include <wx/wx.h>

#include "gui_test_environment.h"
#include "maintenance/ui/maintenance_windows.h"
#include "modal_answers.h"
#include "reviews/ui/manager_dlg.h"
#include "reviews/ui/move_dialog.h"

namespace cv {
namespace {

// Every message box says whose it is with the name the title bars and the about box
// use.
TEST(WindowTexts, MessageBoxesCarryTheProductsName) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "Clipdesk");
  test::ModalAnswers answers;
  {
    CManagerDlg manager(frame, kManageReviews, ManagerHost{});
    manager.notify("Il file non contiene una rassegna.");
    CSpostaDlg move(frame, -1);
    move.refuse("La rassegna non esiste più.");
    MaintenanceWindows maintenance(frame, MaintenanceHooks{});
    maintenance.Notice("Nessun articolo.");
  }
  ASSERT_EQ(answers.Titles().size(), 3u);
  for (const wxString& title : answers.Titles()) EXPECT_EQ(title, "Clipdesk");
  frame->Destroy();
  test::PumpEvents(20);
}

}  // namespace
}  // namespace cv
