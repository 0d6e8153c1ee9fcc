// The subscription manager's decisions without windows: which sources it lists and
// what the rows show, the save of a source's credentials (also when the secret store
// refuses them) and the length limit of user names and passwords.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "platform/log.h"
#include "sources/subscription_list.h"
#include "sources/subscriptions.h"
#include "subscription_fixture.h"
#include "test_support.h"

namespace cv {
namespace {

// Rows and form values are computed from a catalogue built in memory, with the ids of used and
// service-supplied sources passed in as sets, so the display rules are tested without any file.
// The save tests go further: SaveCredentials changes the installed catalogue, the secret store and
// the subscriptions file in a test folder, and each of these is checked afterwards. Catalogue,
// default secret store and log sink are shared by the whole process, so the fixture puts them back
// after each test.
TEST(SubscriptionListing, WhichSourcesAreListedAndWhatTheirRowsShow) {
  struct Case {
    const char* name;
    int login;
    bool used;        // a review uses the source
    bool subscribed;  // credentials stored
    const char* password;
    bool service;  // the central service supplies the subscription
    bool listed;
    const char* userShown;
    const char* passwordShown;
  };
  // Two conditions decide. The login type must be 1, 2, 4 or 5: types 0, 3 and 6 stay out even
  // when used and subscribed. The source must also be used by a review or have stored credentials:
  // "Login5 b" is supplied by the service but has neither, so it is not listed. The mask has five
  // asterisks whatever the length, as "pw" shows, but an empty password stays empty. For a
  // service-supplied source the service's name and mask replace even stored credentials, as in
  // "Login5 c".
  const Case cases[] = {
      {"Login0 usato", 0, true, true, "pw", false, false, "", ""},
      {"Login1 a usato senza credenziali", 1, true, false, "", false, true, "", ""},
      {"Login1 b non usato senza credenziali", 1, false, false, "", false, false, "", ""},
      {"Login1 c non usato con credenziali", 1, false, true, "pw", false, true, "utente", "*****"},
      {"login2 usato con credenziali", 2, true, true, "pw", false, true, "utente", "*****"},
      {"Login3 usato", 3, true, true, "pw", false, false, "", ""},
      {"Login3 del servizio", 3, true, false, "", true, false, "", ""},
      {"Login4 password vuota", 4, false, true, "", false, true, "utente", ""},
      {"Login5 a usato del servizio", 5, true, false, "", true, true, "Clipvane", "*****"},
      {"Login5 b non usato del servizio", 5, false, false, "", true, false, "", ""},
      {"Login5 c del servizio con credenziali", 5, false, true, "pw", true, true, "Clipvane", "*****"},
      {"Login6 sconosciuto", 6, true, true, "pw", false, false, "", ""},
  };
  std::vector<test::FixtureSource> sources;
  // The catalogue holds the cases in reverse: the list is in name order all the same.
  for (int i = static_cast<int>(std::size(cases)) - 1; i >= 0; --i)
    sources.push_back({100 + i, cases[i].name, cases[i].login});
  auto catalogue = test::LoginCatalogue(sources);
  std::set<int> used, service;
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The id follows the index in the table, not the place in the catalogue, so case 0 is source
    // 100 although it was added last.
    const int id = 100 + static_cast<int>(i);
    CPaperData::CPaper* p = catalogue->FindPaper(id);
    ASSERT_NE(p, nullptr) << cases[i].name;
    if (cases[i].subscribed) {
      p->subscribed = 1;
      p->userName = "utente";
      p->password = cases[i].password;
    }
    if (cases[i].used) used.insert(id);
    if (cases[i].service) service.insert(id);
  }

  const std::vector<SubscriptionRow> rows = SubscriptionRows(*catalogue, used, service);
  // The cases stand in name order with letter case ignored, so the expected rows can be taken
  // straight from the table. "login2" tests this: a plain byte comparison would put it after all
  // the names with a capital L.
  std::vector<SubscriptionRow> expected;
  for (size_t i = 0; i < std::size(cases); ++i)
    if (cases[i].listed)
      expected.push_back({100 + static_cast<int>(i), cases[i].name, cases[i].userShown, cases[i].passwordShown});
  // Must stop the test on a mismatch, because the loop below indexes both lists with the same k.
  ASSERT_EQ(rows.size(), expected.size());
  for (size_t k = 0; k < rows.size(); ++k) {
    SCOPED_TRACE(expected[k].name);
    EXPECT_EQ(rows[k].id, expected[k].id) << "name order, letter case ignored";
    EXPECT_EQ(rows[k].name, expected[k].name);
    EXPECT_EQ(rows[k].userName, expected[k].userName);
    EXPECT_EQ(rows[k].password, expected[k].password);
  }
}

// Name, address and user name are trimmed for the dialog, while the password is passed on
// unchanged, since a blank can be part of it. With the second argument true, the form ignores the
// stored credentials and shows a mask of four asterisks, not the five of the list.
TEST(SubscriptionListing, TheDialogsValuesAndWhoseSubscriptionItIs) {
  auto catalogue = test::LoginCatalogue({{7, "  Il Giornale  ", 1, "  http://www.giornale.example/  "},
                                         {8, "La Testata", 1, "http://abbonati.testata.example/"}});
  CPaperData::CPaper* p = catalogue->FindPaper(7);
  p->subscribed = 1;
  p->userName = " mario ";
  p->password = " segreto ";
  const CredentialsForm own = CredentialsFormFor(*p, false);
  EXPECT_EQ(own.sourceName, "Il Giornale");
  EXPECT_EQ(own.siteAddress, "http://www.giornale.example/");
  EXPECT_EQ(own.userName, "mario");
  EXPECT_EQ(own.password, " segreto ") << "a password keeps its blanks";
  const CredentialsForm service = CredentialsFormFor(*p, true);
  EXPECT_EQ(service.userName, "Clipvane");
  EXPECT_EQ(service.password, "****") << "never the stored password";
  EXPECT_TRUE(service.serviceSupplied);

  // Either test is enough: the id is in the set, or the site's host belongs to the given domain.
  // Source 8 matches "testata.example" through its host "abbonati.testata.example" although the
  // set is empty; source 7 has another host and does not.
  EXPECT_TRUE(IsServiceSuppliedSource(*p, {7}, ""));
  EXPECT_FALSE(IsServiceSuppliedSource(*p, {8}, ""));
  EXPECT_FALSE(IsServiceSuppliedSource(*p, {}, "")) << "no domain set: only the set counts";
  EXPECT_TRUE(IsServiceSuppliedSource(*catalogue->FindPaper(8), {}, "testata.example"));
  EXPECT_FALSE(IsServiceSuppliedSource(*p, {}, "testata.example"));
}

// The limit is inclusive: 511 characters pass and 512 do not. One value over it is enough for a
// refusal, whichever of the two it is, and 0 means that both are accepted.
TEST(CredentialLimits, UserNamesAndPasswordsOver511CharactersAreRefused) {
  const std::string limit(511, 'a'), over(512, 'a');
  EXPECT_EQ(CheckCredentialLengths(limit, limit), 0);
  EXPECT_EQ(CheckCredentialLengths("", ""), 0);
  EXPECT_EQ(CheckCredentialLengths(over, "pw"), kTextCredentialTooLong);
  EXPECT_EQ(CheckCredentialLengths("mario", over), kTextCredentialTooLong);
}

class CredentialSave : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::TestFolder();
    PaperCatalogue::Install(test::LoginCatalogue({{21, "Il Giornale", 1}, {22, "La Testata", 2}}));
    SetLogSink([this](const std::string& line) { log_ += line + "\n"; });
  }
  // The sink's lambda holds this fixture's pointer, so it must be removed before the object is
  // destroyed. The secret store is restored here as well because a test may end at a failed
  // assertion with the refusing one still set.
  void TearDown() override {
    SetLogSink(nullptr);
    test::RestoreTestSecretStore();
    PaperCatalogue::Install(std::make_shared<CPaperData>());
  }
  // A missing file also reads as "", so an empty result does not tell whether the file exists.
  std::string File() { return ReadWholeFile(dir_ + kSubscriptionsFileName).value_or(""); }
  std::string dir_, log_;
};

// A record takes three lines: the id, the scrambled user name and an empty password line, as the
// password itself is in the secret store. Saving an empty user name ends the subscription: the
// password given with it is ignored, and the record and the stored secret both go.
TEST_F(CredentialSave, StoresInTheSecretStoreAndClearsAgain) {
  ASSERT_EQ(SaveCredentials(21, "mario", "segreto", dir_), CredentialsSaved::kSaved);
  const CPaperData::CPaper* p = PaperCatalogue::Current()->FindPaper(21);
  EXPECT_EQ(p->subscribed, 1);
  EXPECT_EQ(p->password, "segreto");
  EXPECT_EQ(SecretStore::Default().Retrieve(SubscriptionSecretName(21)).value_or(""), "segreto");
  EXPECT_EQ(File(), "21\r\n" + ScrambleCredential("mario", SubscriptionKey()) + "\r\n\r\n");

  ASSERT_EQ(SaveCredentials(21, "", "ignorata", dir_), CredentialsSaved::kSaved);
  p = PaperCatalogue::Current()->FindPaper(21);
  EXPECT_EQ(p->subscribed, 0);
  EXPECT_EQ(p->userName, "");
  EXPECT_EQ(p->password, "");
  EXPECT_EQ(File(), "");
  EXPECT_FALSE(SecretStore::Default().Retrieve(SubscriptionSecretName(21)));
  EXPECT_EQ(SaveCredentials(99, "mario", "pw", dir_), CredentialsSaved::kNothing) << "no such source";
}

// The two failures have different results: kPasswordNotKept when the file is written but the store
// refuses the password, kFailed when the file cannot be written.
TEST_F(CredentialSave, ARefusingStoreOrAnUnwritableFolderIsReportedAndNothingIsInClear) {
  SecretStore::SetDefault(std::make_unique<test::RefusingSecretStore>());
  ASSERT_EQ(SaveCredentials(22, "mario", "segreto", dir_), CredentialsSaved::kPasswordNotKept);
  // Kept for this session, masked in the list, never in clear in the file or the log.
  EXPECT_EQ(PaperCatalogue::Current()->FindPaper(22)->password, "segreto");
  // No source is used here, so 22 is listed only for its credentials, and 21, which has none,
  // gives no row.
  const auto rows = SubscriptionRows(*PaperCatalogue::Current(), {}, {});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].password, "*****");
  EXPECT_EQ(File().find("segreto"), std::string::npos);
  EXPECT_EQ(File().find("mario"), std::string::npos);
  EXPECT_EQ(log_.find("segreto"), std::string::npos);

  test::RestoreTestSecretStore();
  // The store works again here; the save fails because the folder "manca/" does not exist.
  EXPECT_EQ(SaveCredentials(22, "mario", "segreto", dir_ + "manca/"), CredentialsSaved::kFailed);
  EXPECT_EQ(log_.find("segreto"), std::string::npos);
}

// A password the secret store refuses is written nowhere, not even scrambled: the
// file keeps the subscription and its user name with an empty password line, the
// password lives for this session only, and the caller hears that it was not kept.
TEST_F(CredentialSave, APasswordTheSecretStoreRefusesIsWrittenNowhere) {
  // A secret left under this name by another test would be read back at the end, where an empty
  // password is expected.
  SecretStore::Default().Delete(SubscriptionSecretName(22));
  // Saved while the store still works, so the later refusal can be seen to leave another source's
  // record and password intact.
  ASSERT_EQ(SaveCredentials(21, "anna", "vecchia", dir_), CredentialsSaved::kSaved);
  SecretStore::SetDefault(std::make_unique<test::RefusingSecretStore>());
  ASSERT_EQ(SaveCredentials(22, "mario", "segreto", dir_), CredentialsSaved::kPasswordNotKept);
  const std::string key = SubscriptionKey();
  EXPECT_EQ(File(), "21\r\n" + ScrambleCredential("anna", key) + "\r\n\r\n22\r\n" + ScrambleCredential("mario", key) +
                        "\r\n\r\n");
  // Searches every file in the folder, so a copy left beside the subscriptions file would be found
  // too.
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    const std::string bytes = ReadWholeFile(entry.path().string()).value_or("");
    EXPECT_EQ(bytes.find(ScrambleCredential("segreto", key)), std::string::npos) << entry.path();
    EXPECT_EQ(bytes.find("segreto"), std::string::npos) << entry.path();
  }
  EXPECT_EQ(PaperCatalogue::Current()->FindPaper(22)->password, "segreto") << "kept for this session";

  // What the next start reads back: the subscription without its password.
  test::RestoreTestSecretStore();
  CPaperData next = *test::LoginCatalogue({{21, "Il Giornale", 1}, {22, "La Testata", 2}});
  next.LoadSubscriptionsFrom(dir_);
  EXPECT_EQ(next.FindPaper(22)->subscribed, 1);
  EXPECT_EQ(next.FindPaper(22)->userName, "mario");
  EXPECT_EQ(next.FindPaper(22)->password, "");
  EXPECT_EQ(next.FindPaper(21)->password, "vecchia");
}

// Each call has one value of 512 characters, one over the limit. The refusal comes before any
// change, so the catalogue and the file both keep the first save.
TEST_F(CredentialSave, TooLongValuesChangeNothing) {
  ASSERT_EQ(SaveCredentials(21, "mario", "segreto", dir_), CredentialsSaved::kSaved);
  const std::string before = File();
  EXPECT_EQ(SaveCredentials(21, std::string(512, 'u'), "pw", dir_), CredentialsSaved::kNothing);
  EXPECT_EQ(SaveCredentials(21, "mario", std::string(512, 'p'), dir_), CredentialsSaved::kNothing);
  EXPECT_EQ(PaperCatalogue::Current()->FindPaper(21)->userName, "mario");
  EXPECT_EQ(PaperCatalogue::Current()->FindPaper(21)->password, "segreto");
  EXPECT_EQ(File(), before);
}

}  // namespace
}  // namespace cv
