// The texts a user reads in the windows, whatever the desktop's language: messages
// under the product's name, the toolkit's own buttons in Italian under the C locale.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/wx.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "app/ui/shell_app.h"
#include "gui_test_environment.h"
#include "platform/ui/dialog_text.h"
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

// Every label that GTK shows inside a widget, in order.
void CollectLabels(GtkWidget* widget, std::string& out) {
  if (GTK_IS_LABEL(widget)) {
    out += gtk_label_get_text(GTK_LABEL(widget));
    out += "|";
  }
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* c = children; c; c = c->next) CollectLabels(GTK_WIDGET(c->data), out);
    g_list_free(children);
  }
}

std::string LabelsOf(wxWindow* window) {
  std::string out;
  CollectLabels(window->GetHandle(), out);
  return out;
}

// Under the C locale, with no LANGUAGE: GTK draws its stock buttons (the ones whose id
// and label are the toolkit's own: OK, Annulla) and the buttons of its message boxes
// from its own catalogue, which would speak English.
TEST(WindowTexts, TheToolkitsOwnButtonsReadItalianUnderTheCLocale) {
  const std::string locale = std::setlocale(LC_ALL, nullptr);
  const char* language = std::getenv("LANGUAGE");
  const std::string savedLanguage = language ? language : "";
  std::setlocale(LC_ALL, "C");
  ::unsetenv("LANGUAGE");
  UseItalianToolkitTexts();

  auto* dialog = new wxDialog(nullptr, wxID_ANY, "Prova");
  wxStdDialogButtonSizer* buttons = OkCancelButtons(dialog, "&Salva");
  auto* stock = new wxButton(dialog, wxID_OK);
  buttons->Add(stock);
  dialog->SetSizerAndFit(buttons);
  dialog->Show();
  test::PumpEvents(50);
  EXPECT_EQ(LabelsOf(dialog->FindWindow(wxID_CANCEL)), "Annulla|");
  EXPECT_EQ(LabelsOf(stock), "OK|");
  dialog->Destroy();

  // A native message box with OK and Annulla.
  std::string boxButtons;
  wxTimer look;
  look.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
      if (!GTK_IS_MESSAGE_DIALOG(l->data) || !gtk_widget_get_visible(GTK_WIDGET(l->data))) continue;
      // A message box keeps its buttons in the action area, which GTK 3 still
      // builds although it no longer wants it named.
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      CollectLabels(gtk_dialog_get_action_area(GTK_DIALOG(l->data)), boxButtons);
      G_GNUC_END_IGNORE_DEPRECATIONS
      gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_CANCEL);
    }
    g_list_free(all);
  });
  look.Start(60);
  wxMessageDialog box(nullptr, "Continuare?", "Clipdesk", wxOK | wxCANCEL);
  box.ShowModal();
  look.Stop();
  EXPECT_NE(boxButtons.find("Annulla"), std::string::npos) << boxButtons;
  EXPECT_EQ(boxButtons.find("Cancel"), std::string::npos) << boxButtons;

  std::setlocale(LC_ALL, locale.c_str());
  if (savedLanguage.empty()) ::unsetenv("LANGUAGE");
  else ::setenv("LANGUAGE", savedLanguage.c_str(), 1);
  test::PumpEvents(20);
}

}  // namespace
}  // namespace cv
