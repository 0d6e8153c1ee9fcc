// The subscription manager and its credentials dialog under the X server, over review
// tables of their own: the rows it lists, a row's credentials edited and saved, the
// service's subscription shown without edits, the length limit and a secret store
// that refuses, each answered as a user answers the dialog. Photographs in the build
// folder.
#include <gtest/gtest.h>
#include <wx/hyperlink.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/wx.h>

#include <cstdlib>
#include <optional>

#include "gui_test_environment.h"
#include "recording_prompts.h"
#include "review_db_fixture.h"
#include "screenshot.h"
#include "platform/string_table.h"
#include "private_bus.h"
#include "store/registry.h"
#include "sources/subscriptions.h"
#include "sources/ui/subscription_windows.h"
#include "subscription_fixture.h"

namespace cv {
namespace {

class SubscriptionWindows : public test::ReviewDbTest {
 protected:
  void SetUp() override {
    ReviewDbTest::SetUp();
    InstallPrompts(&prompts_);
    auto catalogue = test::LoginCatalogue({{31, "Corriere Abbonati", kLoginPost, "http://corriere.example/abbonati"},
                                           {32, "Gazzetta del Servizio", kLoginPageThenPost},
                                           {33, "Agenzia Libera", kLoginAnonymous},
                                           {34, "Quotidiano Salvato", kLoginGet}});
    CPaperData::CPaper* saved = catalogue->FindPaper(34);
    saved->subscribed = 1;
    saved->userName = "luisa";
    saved->password = "parola";
    PaperCatalogue::Install(catalogue);
    ServiceSupplied::Install({32});
    // The passwords of these tests go to a secrets file: the user has been told so
    // before, and only the case about that notice asks for it again.
    WriteRegistryDword(RegRoot::CurrentUser, kProductKey, "secretFileNotice", 1);
    CQuery q;
    q.name = "Rassegna";
    q.sources = {31, 32, 33};
    AddImportedQuery(q);
  }
  void TearDown() override {
    test::RestoreTestSecretStore();
    ServiceSupplied::Install({});
    PaperCatalogue::Install(std::make_shared<CPaperData>());
    InstallPrompts(nullptr);
    ReviewDbTest::TearDown();
  }
  // Edits `row` answering the credentials dialog with `act`.
  void Edit(CSubscriptionManager& manager, int row, std::function<void(CNamePwdDlg*)> act) {
    manager.FillList(row);
    test::WhenModal<CNamePwdDlg> answer(std::move(act));
    manager.EditCredentials();
    EXPECT_TRUE(answer.Done());
  }
  static wxTextCtrl* Text(wxWindow* d, int id) { return static_cast<wxTextCtrl*>(d->FindWindow(id)); }
  // Every cell of the list, to see what it shows.
  static std::string Shown(wxListCtrl* list) {
    std::string all;
    for (long i = 0; i < list->GetItemCount(); ++i)
      for (int c = 0; c < 3; ++c) all += list->GetItemText(i, c).utf8_string() + "|";
    return all;
  }
  test::RecordingPrompts prompts_;
};

TEST_F(SubscriptionWindows, TheManagerListsAndARowsCredentialsAreEdited) {
  CSubscriptionManager manager(nullptr);
  manager.Show();
  wxListCtrl* list = manager.List();
  EXPECT_EQ(Shown(list), "Corriere Abbonati|||Gazzetta del Servizio|Clipvane|*****|Quotidiano Salvato|luisa|*****|");
  EXPECT_FALSE(manager.FindWindow(CSubscriptionManager::kIdProperties)->IsEnabled()) << "no row selected";
  manager.FillList(0);
  EXPECT_TRUE(manager.FindWindow(CSubscriptionManager::kIdProperties)->IsEnabled());

  Edit(manager, 0, [](CNamePwdDlg* d) {
    EXPECT_FALSE(d->FindWindow(CNamePwdDlg::kIdServiceText)->IsShown());
    EXPECT_TRUE(d->FindWindow(CNamePwdDlg::kIdUserName)->IsShown());
    EXPECT_EQ(static_cast<wxHyperlinkCtrl*>(d->FindWindow(CNamePwdDlg::kIdLink))->GetURL(),
              "http://corriere.example/abbonati");
    Text(d, CNamePwdDlg::kIdUserName)->SetValue("  mario  ");
    Text(d, CNamePwdDlg::kIdPassword)->SetValue("segreto");
    test::Photograph(d, CV_SCREENSHOT_DIR, "credentials_dialog");
    test::Press(d, wxID_OK);
  });
  EXPECT_EQ(Shown(list), "Corriere Abbonati|mario|*****|Gazzetta del Servizio|Clipvane|*****|Quotidiano Salvato|luisa|*****|");
  EXPECT_EQ(list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED), 0) << "the edited row stays selected";
  EXPECT_EQ(SecretStore::Default().Retrieve(SubscriptionSecretName(31)).value_or(""), "segreto");
  EXPECT_EQ(PaperCatalogue::Current()->FindPaper(31)->userName, "mario");
  test::Photograph(&manager, CV_SCREENSHOT_DIR, "subscription_manager");

  // The service's subscription: only its text, and OK keeps nothing.
  Edit(manager, 1, [](CNamePwdDlg* d) {
    EXPECT_TRUE(d->FindWindow(CNamePwdDlg::kIdServiceText)->IsShown());
    for (int id : {CNamePwdDlg::kIdUserName, CNamePwdDlg::kIdPassword, CNamePwdDlg::kIdUserLabel,
                   CNamePwdDlg::kIdPasswordLabel})
      EXPECT_FALSE(d->FindWindow(id)->IsShown()) << id;
    test::Photograph(d, CV_SCREENSHOT_DIR, "credentials_dialog_service");
    test::Press(d, wxID_OK);
  });
  EXPECT_EQ(PaperCatalogue::Current()->FindPaper(32)->subscribed, 0);

  // A source no review uses leaves the list when its user name is cleared.
  Edit(manager, 2, [](CNamePwdDlg* d) {
    EXPECT_EQ(Text(d, CNamePwdDlg::kIdUserName)->GetValue(), "luisa");
    Text(d, CNamePwdDlg::kIdUserName)->SetValue("");
    test::Press(d, wxID_OK);
  });
  EXPECT_EQ(list->GetItemCount(), 2);
  EXPECT_TRUE(prompts_.asked.empty());
}

TEST_F(SubscriptionWindows, OverlongValuesAreRefusedAndAFailedSaveIsReported) {
  CSubscriptionManager manager(nullptr);
  manager.Show();
  for (const bool userTooLong : {true, false}) {
    prompts_.asked.clear();
    Edit(manager, 0, [&](CNamePwdDlg* d) {
      Text(d, CNamePwdDlg::kIdUserName)->SetValue(userTooLong ? std::string(512, 'u') : std::string(511, 'u'));
      Text(d, CNamePwdDlg::kIdPassword)->SetValue(userTooLong ? std::string(511, 'p') : std::string(512, 'p'));
      EXPECT_FALSE(d->CheckOk());
      test::Press(d, wxID_OK);
      EXPECT_TRUE(d->IsModal()) << "OK refused";
      test::Press(d, wxID_CANCEL);
    });
    ASSERT_EQ(prompts_.asked.size(), 2u);
    EXPECT_EQ(prompts_.asked[0], "message: " + LoadResString(kTextCredentialTooLong));
    EXPECT_EQ(PaperCatalogue::Current()->FindPaper(31)->subscribed, 0) << "nothing stored";
  }

  prompts_.asked.clear();
  SecretStore::SetDefault(std::make_unique<test::RefusingSecretStore>());
  Edit(manager, 0, [](CNamePwdDlg* d) {
    Text(d, CNamePwdDlg::kIdUserName)->SetValue("mario");
    Text(d, CNamePwdDlg::kIdPassword)->SetValue("segreto");
    test::Press(d, wxID_OK);
  });
  ASSERT_EQ(prompts_.asked.size(), 1u);
  EXPECT_EQ(prompts_.asked[0], "message: " + LoadResString(kTextPasswordNotKept));
  EXPECT_EQ(Shown(manager.List()).find("segreto"), std::string::npos);
  EXPECT_EQ(manager.List()->GetItemText(0, 2), "*****");
  test::Photograph(&manager, CV_SCREENSHOT_DIR, "subscription_manager_after_failed_save");
}

// Without a Secret Service on the session bus, the password typed for a subscription
// is kept in the secrets file: the user is told so, with the file's name, as where the
// options take a password, and once only.
TEST_F(SubscriptionWindows, APasswordKeptInTheSecretsFileIsSaidWhereItWasTyped) {
  test::PrivateBus bus;
  if (bus.Address().empty()) GTEST_SKIP() << "dbus-daemon is not installed";
  // The program's own choice of a store, on a bus that offers no Secret Service, with
  // its file in a settings folder of the test's.
  struct Environment {
    std::vector<std::pair<std::string, std::optional<std::string>>> kept;
    void Set(const char* name, const std::optional<std::string>& value) {
      const char* old = std::getenv(name);
      kept.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      if (value) ::setenv(name, value->c_str(), 1);
      else ::unsetenv(name);
    }
    ~Environment() {
      for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
        else ::unsetenv(it->first.c_str());
      }
    }
  } environment;
  const std::string config = PrivateTempFolder() + "subscription_config";
  environment.Set("DBUS_SESSION_BUS_ADDRESS", bus.Address());
  environment.Set("XDG_CONFIG_HOME", config);
  environment.Set("CLIPVANE_SECRET_BACKEND", std::nullopt);
  environment.Set("CLIPVANE_SECRET_FILE", std::nullopt);
  SecretStore::SetDefault(nullptr);
  WriteRegistryDword(RegRoot::CurrentUser, kProductKey, "secretFileNotice", 0);

  CSubscriptionManager manager(nullptr);
  manager.Show();
  // The user types a user name and a password for the first source and clicks OK.
  const auto typeAndOk = [&](const std::string& password) {
    prompts_.asked.clear();
    Edit(manager, 0, [&](CNamePwdDlg* d) {
      // Each box's text selected whole (Ctrl+A) and typed over.
      for (const auto& [id, text] : {std::pair<int, std::string>{CNamePwdDlg::kIdUserName, "mario"},
                                     std::pair<int, std::string>{CNamePwdDlg::kIdPassword, password}}) {
        test::ClickOn(d->FindWindow(id));
        wxUIActionSimulator user;
        user.Char('a', wxMOD_CONTROL);
        user.Text(text.c_str());
      }
      EXPECT_TRUE(test::PumpUntil([&] { return Text(d, CNamePwdDlg::kIdPassword)->GetValue() == password; }));
      test::ClickOn(d->FindWindow(wxID_OK));
    });
  };
  typeAndOk("segreta1");
  EXPECT_EQ(SecretStore::Default().BackendName(), "file");
  EXPECT_EQ(SecretStore::Default().Retrieve(SubscriptionSecretName(31)).value_or(""), "segreta1");
  ASSERT_EQ(prompts_.asked.size(), 1u) << "nothing was said";
  EXPECT_NE(prompts_.asked[0].find(config + "/Clipvane/secrets"), std::string::npos) << prompts_.asked[0];
  EXPECT_NE(prompts_.asked[0].find("soltanto il tuo utente"), std::string::npos) << prompts_.asked[0];
  test::Photograph(&manager, CV_SCREENSHOT_DIR, "subscription_manager_after_password_kept_in_file");

  typeAndOk("segreta2");
  EXPECT_EQ(SecretStore::Default().Retrieve(SubscriptionSecretName(31)).value_or(""), "segreta2");
  EXPECT_TRUE(prompts_.asked.empty()) << "said twice: " << prompts_.asked[0];
}

}  // namespace
}  // namespace cv
