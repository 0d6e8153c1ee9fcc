// The page models: what each loads from the running settings, what it writes back
// (and only then), its enable rules and its checks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/agent_autostart.h"
#include "app/option_pages.h"
#include "classify/categories.h"
#include "options_fixture.h"
#include "store/smtp_settings.h"

namespace cv {
namespace {

using Pages = OptionsWorld;

// ---- e-mail ----

TEST_F(Pages, MailEnableRules) {
  COptAdvMail page(host_);
  // The first five columns are input, the last five the expected state. The "no MAPI" box needs
  // SMTP off; the profile choice also needs that box clear and a mail client present; the profile
  // fields further need a profile index other than 0. The SMTP login fields need both SMTP and a
  // login kind other than 0, as the last two rows show.
  const struct {
    int smtp, noMapi;
    bool mailClient;
    int profileIndex, login;
    bool noMapiBox, profileChoice, profileFields, smtpFields, smtpLogin;
  } cases[] = {
      {0, 0, true, 0, 0, true, true, false, false, false},   // the desktop's mail client, default profile
      {0, 0, true, 1, 0, true, true, true, false, false},    // a named profile
      {0, 1, true, 1, 0, true, false, false, false, false},  // always through the server
      {0, 0, false, 1, 0, true, false, false, false, false}, // no mail client
      {1, 0, true, 1, 0, false, false, false, true, false},  // SMTP, no login
      {1, 0, true, 0, 2, false, false, false, true, true},   // SMTP with AUTH LOGIN
  };
  for (const auto& c : cases) {
    page.smtp = c.smtp;
    page.noMapi = c.noMapi;
    // Set after the page was built, so UpdateControls has to ask the host at each call instead of
    // keeping an answer from the constructor.
    host_.mailClient = c.mailClient;
    page.profileIndex = c.profileIndex;
    page.login = c.login;
    const auto e = page.UpdateControls();
    // c is a reference into the array, so the pointer difference is the row number that a failure
    // prints. A copy in the loop would break this.
    const std::string row = std::to_string(&c - cases);
    EXPECT_EQ(e.noMapi, c.noMapiBox) << row;
    EXPECT_EQ(e.profileChoice, c.profileChoice) << row;
    EXPECT_EQ(e.profileFields, c.profileFields) << row;
    EXPECT_EQ(e.smtpFields, c.smtpFields) << row;
    EXPECT_EQ(e.smtpLogin, c.smtpLogin) << row;
  }
}

TEST_F(Pages, WithoutAMailClientMailGoesThroughTheServer) {
  host_.mailClient = false;
  // The stored option asks for MAPI, but Visit overrides it on the page because the host has no
  // mail client. noMapi is the inverse of useMapi, so saving the page unchanged turns the stored 1
  // into 0.
  g_Options.useMapi = 1;
  COptAdvMail page(host_);
  page.Visit();
  EXPECT_EQ(page.noMapi, 1);
  EXPECT_FALSE(page.UpdateControls().profileChoice);
  page.SaveSettings();
  EXPECT_EQ(g_Options.useMapi, 0);
}

TEST_F(Pages, SmtpValuesAreStoredAndThePasswordOnlyInTheSecretStore) {
  COptAdvMail page(host_);
  page.Visit();
  EXPECT_EQ(page.port, "25");  // nothing stored yet
  page.smtp = 1;
  page.ssl = 1;
  // The stray blanks here and in the next fields are there to be trimmed on saving. The password
  // has them too, but must keep them, since a blank can be part of it.
  page.senderName = "  Anna Rossi ";
  page.server = " smtp.example.org";
  page.senderEmail = "anna@example.org ";
  page.port = "587";
  page.login = kSmtpAuthLogin;
  page.user = "anna";
  page.password = " s3cret ";
  // Index 0 is the default profile. Any named profile must also clear useDefaultMapiProfile, or
  // the name stored with it would have no effect.
  page.profileIndex = 1;
  page.mapiProfile = " Lavoro ";
  // Validate returns the message to show, so an empty string means that the page may be saved.
  ASSERT_TRUE(page.Validate().empty());
  page.SaveSettings();
  EXPECT_TRUE(page.SaveFailures().empty());
  const SmtpSettings s = LoadSmtpSettings();
  EXPECT_EQ(s.useSmtp, 1);
  EXPECT_EQ(s.ssl, 1);
  EXPECT_EQ(s.senderName, "Anna Rossi");
  EXPECT_EQ(s.server, "smtp.example.org");
  EXPECT_EQ(s.senderEmail, "anna@example.org");
  EXPECT_EQ(s.port, 587);
  EXPECT_EQ(s.login, kSmtpAuthLogin);
  EXPECT_EQ(s.user, "anna");
  EXPECT_EQ(s.password, " s3cret ");  // typed as it is
  EXPECT_EQ(ReadRegistryString(RegRoot::CurrentUser, kSmtpKey, "Password"), "");
  EXPECT_EQ(g_Options.mapiProfile, "Lavoro");
  EXPECT_EQ(g_Options.useDefaultMapiProfile, 0);
  // A password an older version left in the registry moves into the secret store.
  ASSERT_TRUE(WriteRegistryString(RegRoot::CurrentUser, kSmtpKey, "Password", "vecchia"));
  // One load does the whole move: it returns the registry value, deletes it there and writes it to
  // the secret store, where it replaces the password saved earlier in this test.
  EXPECT_EQ(LoadSmtpSettings().password, "vecchia");
  EXPECT_EQ(ReadRegistryString(RegRoot::CurrentUser, kSmtpKey, "Password"), "");
  EXPECT_EQ(SecretStore::Default().Retrieve(kSmtpPasswordSecret).value_or(""), "vecchia");
}

TEST_F(Pages, PortsOutsideOneTo65535AreRefused) {
  // Neither page is visited, so the other fields keep their initial values and the port alone
  // decides each result.
  COptAdvMail mail(host_);
  COptConnection connection(host_);
  const struct {
    const char* port;
    bool mailValid, proxyValid;
  } cases[] = {{"25", true, true},     {"65535", true, true}, {"0", false, false}, {"65536", false, false},
               {"porta", false, false}, {"", false, true}};  // an empty proxy port means 80
  for (const auto& c : cases) {
    mail.port = c.port;
    connection.proxyPort = c.port;
    EXPECT_EQ(mail.Validate().empty(), c.mailValid) << c.port;
    EXPECT_EQ(connection.Validate().empty(), c.proxyValid) << c.port;
  }
}

// ---- appearance ----

TEST_F(Pages, OnlyFontsAndLookAskForARefresh) {
  // A refresh is asked for when a value differs from the one loaded, not from the default. The
  // last round changes nothing and expects 0, although earlier rounds have already stored size 120
  // and Verdana.
  const struct {
    const char* change;
    int refresh;
  } cases[] = {{"size", kRefreshFonts}, {"family", kRefreshFonts}, {"look", kRefreshFonts}, {"questions", 0}, {"none", 0}};
  for (const auto& c : cases) {
    // Starts each round from what is stored, including the changes of earlier rounds.
    LoadRegistrySettings();
    host_.appliedLooks.clear();
    // A new page per round, so that m_nRefresh does not carry over from the one before.
    COptAppearence page(host_);
    page.Visit();
    const std::string change = c.change;
    if (change == "size") page.size = "120";
    if (change == "family") page.family = "Verdana";
    if (change == "look") page.look = kLookVisualStudio2005;
    if (change == "questions") page.hideSave = page.hideDelete = page.hideNoNet = page.hideDeleteDup = 1;
    page.SaveSettings();
    EXPECT_EQ(page.m_nRefresh, c.refresh) << change;
    // The look must reach the host only when it was changed; applying it on each save would show
    // up here as an entry in the other rounds.
    EXPECT_EQ(host_.appliedLooks, change == "look" ? std::vector<int>{kLookVisualStudio2005} : std::vector<int>{})
        << change;
  }
  // Each round stored what it changed.
  EXPECT_EQ(Dword("hideSavePopup"), 1u);
  EXPECT_EQ(Dword("hideNoNetPopup"), 1u);
  EXPECT_EQ(Dword("pointSize"), 120u);
  EXPECT_EQ(Text("fontFamily"), "Verdana");
}

TEST_F(Pages, AppearanceStoresSizeFamilyAndTheCopiedTitleSwitch) {
  COptAppearence page(host_);
  page.Visit();
  EXPECT_EQ(page.size, "85");
  EXPECT_EQ(page.family, "Tahoma");
  // Not a number at all gives the same message as a number outside the range, so the text names
  // both conditions.
  page.size = "abc";
  EXPECT_EQ(page.Validate(), "Inserire un numero intero compreso tra 60 e 720.");
  // SaveSettings is called from here on with a valid size; the refused text above never gets as
  // far as being stored.
  page.size = "110";
  page.family = "  DejaVu Sans ";
  page.duplicateTitle = 1;
  page.autoDeleteDouble = 1;
  page.SaveSettings();
  EXPECT_EQ(g_Settings.pointSize, 110);
  EXPECT_EQ(g_Settings.fontFamily, "DejaVu Sans");
  EXPECT_EQ(Dword("pointSize"), 110u);
  EXPECT_EQ(Text("fontFamily"), "DejaVu Sans");
  EXPECT_EQ(Dword("bDuplicateTitle"), 1u);
  EXPECT_EQ(g_Options.autoDeleteDouble, 1);
}

TEST_F(Pages, TheFamilyListAddsSansSerifFacesOnceAndSorted) {
  // The flag marks a sans-serif face, so the two entries with false drop out. Arial and Tahoma
  // drop out although flagged true, Noto Sans is given twice and kept once, and Cantarell is
  // sorted ahead of it although it came later.
  EXPECT_EQ(COptAppearence::ExtraFamilies({{"Noto Sans", true},
                                           {"DejaVu Serif", false},
                                           {"Arial", true},
                                           {"Cantarell", true},
                                           {"Noto Sans", true},
                                           {"Tahoma", true},
                                           {"Liberation Mono", false}}),
            (std::vector<std::string>{"Cantarell", "Noto Sans"}));
}

// ---- automation ----

TEST_F(Pages, AutomationEnableRules) {
  COptAutomation page(host_);
  // Ten inputs, then eight expected states. Mail after a run needs its own switch and either a
  // mail client or useMapi at 0: row 2 has neither and is off, row 3 sends through the server and
  // is on. The second time needs both atTimes and its own switch, so row 3 leaves it off. In row 4
  // classification disables the flag and its category even though flagOn is 1.
  const struct {
    int print, mail, publish, atTimes, second, flag, sound;
    bool classification, mailClient;
    int useMapi;
    bool printChoice, mailRule, publishRule, first, secondRule, flagRule, flagCategory, soundRule;
  } cases[] = {
      {0, 0, 0, 0, 0, 0, 0, false, true, 1, false, false, false, false, false, true, false, false},
      {1, 1, 1, 1, 1, 1, 1, false, true, 1, true, true, true, true, true, true, true, true},
      {0, 1, 0, 1, 0, 0, 0, false, false, 1, false, false, false, true, false, true, false, false},  // no mail client
      {0, 1, 0, 0, 1, 1, 0, false, false, 0, false, true, false, false, false, true, true, false},  // through the server
      {0, 0, 0, 0, 0, 1, 0, true, true, 1, false, false, false, false, false, false, false, false},  // classification marks
  };
  for (const auto& c : cases) {
    page.printAfterRun = c.print;
    page.mailAfterRun = c.mail;
    page.publishAfterRun = c.publish;
    page.atTimes = c.atTimes;
    page.secondOn = c.second;
    page.flagOn = c.flag;
    page.soundOn = c.sound;
    page.classificationOn = c.classification;
    host_.mailClient = c.mailClient;
    // Read from the running options and not from the page, because it belongs to the e-mail page;
    // Rules has to look it up at each call.
    g_Options.useMapi = c.useMapi;
    const auto e = page.Rules();
    const std::string row = std::to_string(&c - cases);
    EXPECT_EQ(e.printChoice, c.printChoice) << row;
    EXPECT_EQ(e.mail, c.mailRule) << row;
    EXPECT_EQ(e.publish, c.publishRule) << row;
    EXPECT_EQ(e.firstTime, c.first) << row;
    EXPECT_EQ(e.secondTime, c.secondRule) << row;
    EXPECT_EQ(e.flag, c.flagRule) << row;
    EXPECT_EQ(e.flagCategory, c.flagCategory) << row;
    EXPECT_EQ(e.sound, c.soundRule) << row;
  }
}

TEST_F(Pages, AutomationOffersRealCategoriesAndFallsBackToTheFirst) {
  ASSERT_TRUE(TheCategories().Load(DataFolder()));  // the default set
  std::vector<int32_t> ids;
  // Ids of 0 and below are not offered on the page, so they are skipped here as well. The position
  // in ids is then the position in the page's list.
  for (const auto& c : TheCategories().All())
    if (c.id > 0) ids.push_back(c.id);
  // Has to come before the table below, which reads ids[0] and ids[1].
  ASSERT_GE(ids.size(), 2u);
  // A stored id that is not in the offered list, be it unknown, 0 or negative, selects index 0, so
  // the page has a valid selection in each case.
  const struct {
    int stored;
    int index;
  } cases[] = {{ids[1], 1}, {ids[0], 0}, {9999, 0}, {0, 0}, {-1, 0}};
  for (const auto& c : cases) {
    g_Options.autoFlagCategory = c.stored;
    COptAutomation page(host_);
    page.Visit();
    EXPECT_EQ(page.categoryIndex, c.index) << c.stored;
    for (const auto& [id, name] : page.categories) EXPECT_GT(id, 0) << name;
  }
}

TEST_F(Pages, ThePrintChoiceSelectsTheStoredEntryOrTheFirst) {
  // Review 2 sits under both filters, so a review id alone does not identify an entry; the stored
  // choice is the pair of filter and review.
  host_.filters = {FakeOptionsHost::Filter(0, "Notizie di oggi", {{4, "Borsa"}, {2, "Energia"}}),
                   FakeOptionsHost::Filter(7, "Settimana", {{2, "Energia"}})};
  // A review of 0 means the filter itself, as in 7/0. The pair 9/1 matches no entry and falls back
  // to the first one, which is 0/0; so does a view of -1.
  const struct {
    int view, query;
    int32_t filter, review;
  } cases[] = {{7, 2, 7, 2}, {0, 4, 0, 4}, {7, 0, 7, 0}, {9, 1, 0, 0}, {-1, 0, 0, 0}};
  for (const auto& c : cases) {
    g_Options.printView = c.view;
    g_Options.printQuery = c.query;
    COptAutomation page(host_);
    page.Visit();
    EXPECT_EQ(page.printFilter, c.filter) << c.view << "/" << c.query;
    EXPECT_EQ(page.printReview, c.review) << c.view << "/" << c.query;
  }
  // The constructor leaves the list empty; it is filled by Visit.
  ASSERT_EQ(COptAutomation(host_).printEntries.size(), 0u);
  COptAutomation page(host_);
  page.Visit();
  // Two filters and their three reviews make five entries. Each filter is followed by its own
  // reviews, so entry 1 is the first review of the first filter.
  ASSERT_EQ(page.printEntries.size(), 5u);
  EXPECT_EQ(page.printEntries[1].text, "Borsa");
}

TEST_F(Pages, AutomationWritesTheScheduleTheRecordAndTheAgentsLogonStart) {
  COptAutomation page(host_);
  page.Visit();
  page.autoRuns = 1;
  page.atTimes = 1;
  // Times are minutes after midnight: 7 * 60 + 30 is 450 and 18 * 60 is 1080, the values expected
  // in g_Timer.
  page.firstTime = 7 * 60 + 30;
  page.secondOn = 1;
  page.secondTime = 18 * 60;
  page.weekdays = {0, 1, 1, 1, 1, 1, 0};
  page.printSlot = {0, 1};
  // Stored the other way round: withErrors 0 on the page becomes noPublishErr 1 in the options.
  // scheduleOff is likewise a negative, 0 while the schedule runs.
  page.withErrors = 0;
  page.soundOn = 1;
  page.soundFile = "/usr/share/sounds/fine.wav";
  page.SaveSettings();
  EXPECT_EQ(g_Timer.firstTime, 450);
  EXPECT_EQ(g_Timer.secondTime, 1080);
  EXPECT_EQ(g_Timer.secondTimeOn, 1);
  EXPECT_EQ(g_Timer.scheduleOff, 0);
  EXPECT_EQ(g_Timer.weekdays, (std::array<int, 7>{0, 1, 1, 1, 1, 1, 0}));
  EXPECT_EQ(g_Options.autoDownload, 1);
  EXPECT_EQ(g_Options.printSlot, (std::array<int, 2>{0, 1}));
  EXPECT_EQ(g_Options.noPublishErr, 1);
  EXPECT_EQ(g_Options.autoSoundFile, "/usr/share/sounds/fine.wav");
  // Saving with autoRuns set also writes the desktop's autostart entry; the assertion on the next
  // line must hold before entry is dereferenced.
  const auto entry = ReadWholeFile(AutostartFolder() + kAgentAutostartFile);
  ASSERT_TRUE(entry);
  EXPECT_NE(entry->find("Exec=/opt/clipvane/ClipvaneAgent\n"), std::string::npos);
  // The same save removes the entry again, so the file follows the switch in both directions.
  page.autoRuns = 0;
  page.SaveSettings();
  EXPECT_FALSE(AgentAutostartEnabled());
  page.SaveSettings();  // removing an entry that is gone is no failure
  EXPECT_TRUE(page.SaveFailures().empty());
}

TEST(AgentAutostart, TheEntryQuotesAPathWithBlanks) {
  // The quotes appear only when the path needs them: the path without blanks in the test before is
  // expected bare. Without quotes the desktop would take "/opt/my" as the program and the rest as
  // an argument.
  EXPECT_NE(AgentAutostartEntry("/opt/my apps/ClipvaneAgent").find("Exec=\"/opt/my apps/ClipvaneAgent\"\n"),
            std::string::npos);
}

// ---- HTML ----

TEST_F(Pages, HtmlBoxesFollowTheirBits) {
  COptHtml page(host_);
  page.Visit();  // no "htmlOptions": 2032
  // 2032 is 0x7F0, the seven bits from 0x10 to 0x400 all set. The first three boxes show their bit
  // as it is, the last four show it inverted, so a word with all seven set gives three ticked and
  // four clear boxes.
  EXPECT_EQ(page.boxes, (std::array<int, 7>{1, 1, 1, 0, 0, 0, 0}));
  // Each change clears one bit, for two different reasons. Unticking box 0 clears 0x10 and gives
  // 2016, while ticking box 3 clears 0x80 and gives 1904, because that box is inverted.
  const struct {
    int box;  // ticked or unticked from the default
    int word;
  } cases[] = {{3, 2032 & ~0x80}, {0, 2032 & ~0x10}, {6, 2032 & ~0x400}, {2, 2032 & ~0x40}};
  for (const auto& c : cases) {
    std::array<int, 7> boxes = {1, 1, 1, 0, 0, 0, 0};
    // Flips just the box under test; the others stay at the defaults, so their bits must come back
    // unchanged.
    boxes[static_cast<size_t>(c.box)] ^= 1;
    EXPECT_EQ(COptHtml::ApplyBoxes(2032, boxes), c.word) << c.box;
  }
  // Bits outside the seven stay as they are.
  EXPECT_EQ(COptHtml::ApplyBoxes(0x40000000 | 2032, page.boxes), 0x40000000 | 2032);
  page.boxes[3] = 1;  // "Esegui script"
  page.SaveSettings();
  // The word is stored as decimal text, not as a number value: "1904" here.
  EXPECT_EQ(Text("htmlOptions"), std::to_string(2032 & ~0x80));
}

TEST_F(Pages, TheHighlightSwitchChangesOnlyWhenSaved) {
  COptHtml page(host_);
  page.Visit();
  // Visit copies the settings into the page's fields, and from then on the fields are a separate
  // copy. The checks before SaveSettings prove that editing them touches neither g_Settings nor
  // the registry.
  page.highlightWithIE = 1;
  page.deleteHeader = 1;
  // Leaving the page or cancelling the dialog saves nothing.
  EXPECT_EQ(g_Settings.highlightWithIE, 0);
  EXPECT_EQ(Dword("highlightWithIE"), 0xDEADu);
  page.SaveSettings();
  EXPECT_EQ(g_Settings.highlightWithIE, 1);
  EXPECT_EQ(Dword("highlightWithIE"), 1u);
  EXPECT_EQ(Dword("deleteHeader"), 1u);
}

// ---- identity ----

TEST_F(Pages, TheLogoPreviewSqueezesEachDirectionOnItsOwn) {
  // The space is the frame less 4 pixels in each direction, and each side is cut to it separately.
  // A frame of 152 x 77 leaves 148 x 73, so a picture of 100 x 300 becomes 100 x 73 and loses its
  // proportions. A smaller picture is not enlarged, and a 3 x 3 frame gives 0 instead of -1.
  const struct {
    int frameW, frameH, picW, picH, w, h;
  } cases[] = {{152, 77, 300, 300, 148, 73}, {152, 77, 10, 20, 10, 20}, {152, 77, 100, 300, 100, 73}, {3, 3, 10, 10, 0, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(COptIdentity::PreviewSize(c.frameW, c.frameH, c.picW, c.picH), std::make_pair(c.w, c.h)) << c.picW;
}

TEST_F(Pages, IdentityValuesAreTrimmed) {
  COptIdentity page(host_);
  page.Visit();
  // Blanks are placed in front, behind and on both sides, so trimming only one end would fail.
  page.userName = " Anna ";
  page.company = "Rossi S.p.A.  ";
  page.logo = " /home/anna/logo.png";
  page.hideIdentity = 1;
  page.SaveSettings();
  EXPECT_EQ(g_Options.userName, "Anna");
  EXPECT_EQ(g_Options.company, "Rossi S.p.A.");
  EXPECT_EQ(g_Options.logoFile, "/home/anna/logo.png");
  EXPECT_EQ(g_Options.hideIdentity, 1);
}

// ---- output ----

TEST_F(Pages, GroupingKeysCloseTheirGapsKeepingTheirOrder) {
  // The names map to numbers: data 1, filtro 2, rassegna 3, fonte 4, and "nulla" or any other text
  // 0. Zeros move to the end while the rest keep their order, so nulla, data, nulla, fonte becomes
  // 1, 4, 0, 0.
  const struct {
    std::array<const char*, 4> names;
    std::array<int, 4> keys;
  } cases[] = {
      {{"nulla", "data", "nulla", "fonte"}, {1, 4, 0, 0}},
      {{"nulla", "nulla", "data", "filtro"}, {1, 2, 0, 0}},  // every gap, not one pass
      {{"rassegna", "nulla", "nulla", "data"}, {3, 1, 0, 0}},
      {{"data", "filtro", "rassegna", "fonte"}, {1, 2, 3, 4}},
      {{"Data", "altro", "", "fonte"}, {4, 0, 0, 0}},  // only the exact names count
  };
  for (const auto& c : cases) {
    COptOutput page(host_);
    page.Visit();
    // Written straight into the fields, past ChooseKey, since that would already clear a repeated
    // name; closing the gaps is the work of SaveSettings.
    for (size_t i = 0; i < 4; ++i) page.keys[i] = c.names[i];
    page.SaveSettings();
    EXPECT_EQ(g_Settings.groupBy, c.keys) << c.names[0] << "," << c.names[1] << "," << c.names[2] << "," << c.names[3];
    // The registry names count from 1 while the array counts from 0, and each key is stored as
    // text.
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(Text("g_optGroupBy" + std::to_string(i + 1)), std::to_string(c.keys[i]));
  }
}

TEST_F(Pages, ChoosingAKeyTakesItFromTheOtherLists) {
  COptOutput page(host_);
  page.Visit();
  EXPECT_EQ(page.keys, (std::array<std::string, 4>{"data", "filtro", "nulla", "nulla"}));
  page.keys[3] = "fonte";
  // "fonte" moves from list 3 to list 1, and list 3 falls back to "nulla". The "filtro" that stood
  // in list 1 is replaced and not moved elsewhere.
  page.ChooseKey(1, "fonte");
  EXPECT_EQ(page.keys, (std::array<std::string, 4>{"data", "fonte", "nulla", "nulla"}));
  // "nulla" is the one entry that may appear in several lists, so choosing it must not take
  // anything from the others.
  page.ChooseKey(2, "nulla");
  page.ChooseKey(3, "nulla");
  EXPECT_EQ(page.keys[1], "fonte");
  // Only 0 to 4 are known keys; the 7 must not be used as an index into the names.
  g_Settings.groupBy = {7, 1, 0, 0};  // out of range shows "nulla"
  page.Visit();
  EXPECT_EQ(page.keys[0], "nulla");
}

TEST_F(Pages, TemplatesThatNameNoFileFallBackToTheDataFolder) {
  const std::string mine = dir_ + "mine.html";
  ASSERT_TRUE(WriteFileAtomic(mine, "<html></html>"));
  COptOutput page(host_);
  page.Visit();
  // The four fields cover the four cases: empty, an existing file, a missing file and a folder.
  // Only the existing file is kept; the other three are replaced by the default of their own kind,
  // and the foot's default is named footer.html.
  page.head = "";
  page.body = mine;
  page.foot = dir_ + "missing.html";
  page.article = dir_;  // a folder is no template
  page.SaveSettings();
  EXPECT_EQ(g_Settings.templateHead, DataFolder() + "head.html");
  EXPECT_EQ(g_Settings.templateBody, mine);
  EXPECT_EQ(g_Settings.templateFoot, DataFolder() + "footer.html");
  EXPECT_EQ(Text("outHead"), DataFolder() + "head.html");
  EXPECT_EQ(Text("article.html"), DataFolder() + "article.html");
  // Visited again, the page shows the fallback that was stored, not the empty text that was typed.
  page.Visit();
  EXPECT_EQ(page.head, DataFolder() + "head.html");
}

TEST_F(Pages, TheCompilerIsAnAbsolutePathOfAnExecutableFile) {
  const std::string program = dir_ + "chmcmd";
  const std::string plain = dir_ + "notes.txt";
  // The mode decides the outcome: 0755 makes this file executable, while 0644 below gives a file
  // that exists and is still refused.
  ASSERT_TRUE(WriteFileAtomic(program, "#!/bin/sh\n", 0755));
  ASSERT_TRUE(WriteFileAtomic(plain, "x", 0644));
  // Empty is valid because the compiler is optional. "chmcmd" and "./chmcmd" are refused although
  // a file of that name exists in dir_, since they would depend on the search path or the current
  // folder. dir_ itself is refused too: folders usually carry execute bits, so testing the
  // permission alone would let it through.
  const struct {
    std::string path;
    bool valid;
  } cases[] = {{"", true},     {program, true},           {"chmcmd", false},          {"./chmcmd", false},
               {plain, false}, {dir_, false},             {dir_ + "missing", false}};
  for (const auto& c : cases) EXPECT_EQ(CheckCompilerPath(c.path).empty(), c.valid) << c.path;
  COptOutput page(host_);
  page.Visit();
  // Trimming has to happen before the check as well as before storing, or the leading blank would
  // make the path look relative.
  page.compiler = " " + program + " ";
  EXPECT_TRUE(page.Validate().empty());
  page.SaveSettings();
  EXPECT_EQ(Text("HHCEXE"), program);
  EXPECT_EQ(g_Settings.helpCompiler, program);
  page.compiler = plain;
  // \xE8 is the single Latin-1 byte for an accented e, so the message is not UTF-8. The space
  // after it ends the escape, which would otherwise swallow any following hex digits.
  EXPECT_EQ(page.Validate(), "Il file indicato non \xE8 un programma eseguibile:\n" + plain);
}

// ---- printing and publishing ----

TEST_F(Pages, PrintingCopiesItsThreeChoices) {
  COptPrinting page(host_);
  page.Visit();
  // All three go to the options record only; nothing on this page has its own registry write to
  // check.
  page.indexOnly = page.alwaysOffline = page.noHighlight = 1;
  page.SaveSettings();
  EXPECT_EQ(g_Options.printIndexOnly, 1);
  EXPECT_EQ(g_Options.alwaysPrintOffline, 1);
  EXPECT_EQ(g_Options.noHighPrint, 1);
}

TEST_F(Pages, PublishingDestinationDecidesTheFields) {
  COptPublish page(host_);
  page.Visit();
  EXPECT_EQ(page.destination, 1);  // "bUseFolder" is 0 when missing
  EXPECT_EQ(page.abstractChars, "280");
  // 0 is the folder and 1 the server. The two groups of fields exclude each other, which is why
  // both are checked after each change.
  page.destination = 0;
  EXPECT_TRUE(page.UpdateControls().folder);
  EXPECT_FALSE(page.UpdateControls().server);
  page.destination = 1;
  EXPECT_FALSE(page.UpdateControls().folder);
  EXPECT_TRUE(page.UpdateControls().server);
  // A slash is added only when it is missing, so the root stays "/" and does not become "//".
  page.ChooseFolder("/srv/www");
  EXPECT_EQ(page.folder, "/srv/www/");
  page.ChooseFolder("/");
  EXPECT_EQ(page.folder, "/");
  // 199 and 601 lie one step outside the range on either side; "molti" checks that text is refused
  // with the same message.
  for (const char* bad : {"199", "601", "molti"}) {
    page.abstractChars = bad;
    EXPECT_EQ(page.Validate(), "Inserire un numero intero compreso tra 200 e 600.") << bad;
  }
  page.abstractChars = "450";
  // Trimmed on saving. This matters below, because the user name is encoded together with the
  // password and a stray blank would change the stored credentials.
  page.user = " editor ";
  page.password = "pw";
  page.incremental = 1;
  page.SaveSettings();
  EXPECT_EQ(g_Options.abstractChars, 450);
  EXPECT_EQ(g_Options.publishUser, "editor");
  EXPECT_EQ(g_Settings.incrementalPublish, 1);
  EXPECT_EQ(Dword("bIncrementalPublish"), 1u);
  // The password reaches the secret store when the record is saved, never the registry.
  ASSERT_TRUE(g_Options.Save());
  EXPECT_EQ(Text("Authorization"), "");
  // User and password are kept as one encoded pair under a single secret, not as two values.
  EXPECT_EQ(SecretStore::Default().Retrieve(kAuthorizationSecret).value_or(""), EncodeBasicCredentials("editor", "pw"));
}

// ---- archiving ----

TEST_F(Pages, TheArchiveFolderEndsWithASlashAndAnEmptyOneStaysEmpty) {
  // Blanks go first, then the slash is added if the text is not empty. Giving an empty text a
  // slash would turn "no folder" into the root of the file system.
  const struct {
    const char* typed;
    const char* shown;
  } cases[] = {{"", ""}, {"/archivio", "/archivio/"}, {" /archivio/ ", "/archivio/"}, {"/", "/"}};
  for (const auto& c : cases) EXPECT_EQ(COptBackup::NormaliseFolder(c.typed), c.shown) << c.typed;
  COptBackup page(host_);
  page.Visit();
  EXPECT_EQ(page.folder, DataFolder());  // nothing stored: the data folder
  // Blanks count as empty. The empty text is stored as such and is not replaced by the data folder
  // that Visit shows when nothing is stored.
  page.folder = "  ";
  page.SaveSettings();
  ASSERT_TRUE(g_Options.Save());
  EXPECT_EQ(Text("BackupPath"), "");
  page.folder = "/mnt/archivio";
  page.SaveSettings();
  ASSERT_TRUE(g_Options.Save());
  EXPECT_EQ(Text("BackupPath"), "/mnt/archivio/");
}

TEST_F(Pages, ArchivingEnableRulesAndRanges) {
  COptBackup page(host_);
  page.Visit();
  // The automatic settings need autoOn, and the folder also needs mode 0. Archiving now is
  // independent of both, so row 0 allows it with autoOn at 0; it needs a main window, no archive
  // in view and a host that can archive, and the last three rows each break one of these.
  const struct {
    int autoOn, mode;
    bool mainWindow, archiveView, canArchive;
    bool rest, folder, now;
  } cases[] = {{0, 0, true, false, true, false, false, true},   {1, 0, true, false, true, true, true, true},
               {1, 1, true, false, true, true, false, true},    {1, 0, false, false, true, true, true, false},
               {1, 0, true, true, true, true, true, false},     {1, 0, true, false, false, true, true, false}};
  for (const auto& c : cases) {
    page.autoOn = c.autoOn;
    page.mode = c.mode;
    host_.mainWindow = c.mainWindow;
    host_.archiveView = c.archiveView;
    host_.canArchive = c.canArchive;
    const auto e = page.Rules();
    const std::string row = std::to_string(&c - cases);
    EXPECT_EQ(e.notifyMonthsModes, c.rest) << row;
    EXPECT_EQ(e.folder, c.folder) << row;
    EXPECT_EQ(e.archiveNow, c.now) << row;
  }
  // One above the limit of 356; the months below are likewise one above 24. Each message names its
  // own range, so the test also shows which field was refused.
  page.days = "357";
  EXPECT_EQ(page.Validate(), "Inserire un numero intero compreso tra 1 e 356.");
  page.days = "30";
  page.months = "25";
  EXPECT_EQ(page.Validate(), "Inserire un numero intero compreso tra 1 e 24.");
  page.months = "6";
  EXPECT_TRUE(page.Validate().empty());
  page.ArchiveNow();  // the values reach the running settings first
  EXPECT_EQ(g_Options.backupDays, 30);
  EXPECT_EQ(g_Options.backupMonths, 6);
  // host_.canArchive is still false from the last row of the table. The settings are stored all
  // the same, but the host is not asked to archive until the switch is set again.
  EXPECT_EQ(host_.archived, 0);  // the last row cannot archive
  host_.canArchive = true;
  page.ArchiveNow();
  EXPECT_EQ(host_.archived, 1);
}

// ---- classification ----

TEST_F(Pages, TheClassifierSwitchChangesOnlyWhenSaved) {
  COptClassification page(host_);
  page.Visit();
  EXPECT_EQ(page.classOn, 0);
  page.classOn = 1;
  // Cancelled: nothing changed.
  EXPECT_FALSE(TheBayesClassifier().IsEnabled());
  EXPECT_EQ(Dword("bayesEnabled"), 0xDEADu);
  // A file learned earlier comes back when it is switched on.
  CBayesClassifier other;
  // Prepared with a separate classifier, so that class 5 exists in the file but not in the running
  // one until the file is loaded.
  other.AddClass(5);
  other.SetPath(DataFolder() + "bayes.cfg");
  other.SetEnabled(true);
  ASSERT_TRUE(other.Save());
  page.learningOn = 0;
  // The change from off to on is what loads bayes.cfg. Learning has its own switch and stays off
  // here.
  page.SaveSettings();
  EXPECT_TRUE(TheBayesClassifier().IsEnabled());
  EXPECT_FALSE(TheBayesClassifier().IsLearning());
  EXPECT_EQ(Dword("bayesEnabled"), 1u);
  EXPECT_TRUE(TheBayesClassifier().HasClass(5));
  // Saved again while it was already on: nothing is loaded.
  TheBayesClassifier().AddClass(6);
  // Class 6 was added in memory and never saved, so it survives only if this save does not read
  // the file again. Without that rule, pressing OK on an unchanged page could discard what was
  // learned since the last save.
  COptClassification again(host_);
  again.Visit();
  again.SaveSettings();
  EXPECT_TRUE(TheBayesClassifier().HasClass(6));
}

TEST_F(Pages, ResetsOpenTheArticleTableFirstAndCarryTheReviewId) {
  CBayesClassifier& bayes = TheBayesClassifier();
  bayes.SetEnabled(true);
  // Two reviews are taught the same document, so that resetting one can be told apart from
  // resetting both.
  for (int32_t review : {3, 8}) {
    bayes.AddClass(review);
    bayes.AddBucket(review, 1);
    ASSERT_TRUE(bayes.LearnDocument({{1, 2}}, review, 1));
  }
  COptClassification page(host_);
  page.Visit();
  // The table does not open: nothing is forgotten.
  host_.tableOpens = false;
  // Opening the table comes first because words and marks have to go together; forgetting the
  // words while the articles kept their marks would leave the two out of step.
  EXPECT_EQ(page.ResetAll(), COptClassification::Reset::kTableClosed);
  EXPECT_EQ(bayes.WordCount(3, 1), 2u);
  EXPECT_EQ(page.m_nRefresh, 0);
  host_.tableOpens = true;
  // The number of articles the host reports as changed. With 0 the reset still succeeds and the
  // words are forgotten, but there is nothing to redraw, so m_nRefresh stays 0.
  host_.marksCleared = 0;
  EXPECT_EQ(page.ResetReview(8), COptClassification::Reset::kDone);
  EXPECT_EQ(host_.clearedFor.back(), 8);
  EXPECT_EQ(bayes.WordCount(8, 1), 0u);
  EXPECT_EQ(bayes.WordCount(3, 1), 2u);
  EXPECT_EQ(page.m_nRefresh, 0);  // no article had a mark
  host_.marksCleared = 4;
  EXPECT_EQ(page.ResetAll(), COptClassification::Reset::kDone);
  // -1 is what the page passes to the host for all reviews; ResetReview passes the id itself.
  EXPECT_EQ(host_.clearedFor.back(), -1);
  EXPECT_EQ(bayes.WordCount(3, 1), 0u);
  EXPECT_EQ(page.m_nRefresh, kRefreshCategories);
}

TEST_F(Pages, TheReviewMenuListsReviewsWithTheirIds) {
  // 12 is added before 4 and is expected first, so the list is not ordered by id.
  AddReview(12, "Borsa");
  AddReview(4, "Energia");
  EXPECT_EQ(COptClassification::Reviews(),
            (std::vector<std::pair<int32_t, std::string>>{{12, "Borsa"}, {4, "Energia"}}));
}

TEST_F(Pages, PerReviewFlagsFlipKeepAcrossVisitsAndAreSavedOnlyWhenChanged) {
  CBayesClassifier& bayes = TheBayesClassifier();
  // Three different starting points: review 1 has an enabled class, review 2 a class that was
  // never enabled, and review 3 no class at all. All three must get a row.
  bayes.AddClass(1);
  bayes.EnableClass(1, true);
  bayes.AddClass(2);
  AddReview(1, "Borsa");
  AddReview(2, "Energia");
  AddReview(3, "Senza classe");
  COptClassification parent(host_);
  COptClassQuery page(host_);
  page.SetClassificationPage(&parent);
  page.Visit();
  page.OnShown();
  ASSERT_EQ(page.rows.size(), 3u);
  EXPECT_EQ(page.rows[0].classOn, 1);
  EXPECT_EQ(page.rows[1].classOn, 0);
  // The arguments are row and column: column 0 is the name and cannot be flipped, 1 is
  // classification and 2 is learning. A refused flip must not mark the page as modified.
  EXPECT_FALSE(page.Toggle(0, 0));  // the name column
  EXPECT_FALSE(page.Modified());
  page.SaveSettings();
  EXPECT_FALSE(FileExists(DataFolder() + "bayes.cfg"));  // nothing flipped, nothing written
  EXPECT_TRUE(page.Toggle(1, 1));
  EXPECT_TRUE(page.Toggle(0, 2));
  // Reading the rows from the classifier again here would lose flips not yet saved, so only the
  // first showing may fill them.
  page.OnShown();  // shown again: the flips stay
  EXPECT_EQ(page.rows[1].classOn, 1);
  EXPECT_EQ(page.rows[0].learningOn, 1);
  EXPECT_FALSE(bayes.IsClassEnabled(2));  // not before OK
  page.SaveSettings();
  EXPECT_TRUE(bayes.IsClassEnabled(2));
  EXPECT_TRUE(bayes.IsClassLearning(1));
  // Learning was flipped for this class, and its enabled flag must come through the save
  // unchanged.
  EXPECT_TRUE(bayes.IsClassEnabled(1));
  EXPECT_TRUE(FileExists(DataFolder() + "bayes.cfg"));
  // The list follows the classification switch of its parent page once that is shown.
  EXPECT_FALSE(page.ListEnabled());
  bayes.SetEnabled(true);
  EXPECT_TRUE(page.ListEnabled());
  // Until the parent page is visited, its classOn says nothing about the real state, so the
  // classifier itself is asked. Afterwards the parent's box wins: the list goes off although the
  // classifier is still enabled.
  parent.Visit();
  parent.classOn = 0;
  EXPECT_FALSE(page.ListEnabled());
}

// ---- connection ----

TEST_F(Pages, APastedAddressKeepsTheHostAndWhatFollows) {
  // Everything up to the last double slash is removed, so "a//b//c" leaves "c". A single slash is
  // part of the path and stays. The result says whether anything was cut, which is true for "//"
  // even though nothing remains.
  const struct {
    const char* typed;
    const char* kept;
    bool stripped;
  } cases[] = {{"https://server.example/path", "server.example/path", true},
               {"server.example", "server.example", false},
               {"a//b//c", "c", true},
               {"//", "", true}};
  for (const auto& c : cases) {
    std::string address = c.typed;
    EXPECT_EQ(COptConnection::StripScheme(address), c.stripped) << c.typed;
    EXPECT_EQ(address, c.kept) << c.typed;
  }
}

TEST_F(Pages, TheConnectionTestUsesTheValuesOnThePage) {
  // The stored option says no proxy while the page says proxy, so the probe can only be right if
  // it is built from the fields on the page.
  g_Options.useProxy = 0;
  COptConnection page(host_);
  page.Visit();
  page.server = " central.example ";
  page.useProxy = 1;
  page.proxyHost = "proxy.lan";
  // An empty port is valid on this page and becomes 80 only when the address is put together,
  // giving "proxy.lan:80".
  page.proxyPort = "";
  page.proxyAuth = 1;
  page.proxyUser = "anna";
  page.proxyPassword = "pw";
  EXPECT_TRUE(page.TestConnection());
  ASSERT_EQ(host_.probes.size(), 1u);
  const ConnectionProbe& p = host_.probes[0];
  EXPECT_EQ(p.url, "https://central.example/");
  EXPECT_EQ(p.proxy, "proxy.lan:80");
  EXPECT_EQ(p.proxyUser.value_or("-"), "anna");
  EXPECT_EQ(p.proxyPassword.value_or("-"), "pw");
  page.proxyAuth = 0;
  page.useProxy = 0;
  // The host and user fields are still filled in; the switches alone must leave them out of the
  // probe. The user is then absent, which is not the same as an empty name.
  const ConnectionProbe direct = page.Probe();
  EXPECT_EQ(direct.proxy, "");
  EXPECT_FALSE(direct.proxyUser);
}

TEST_F(Pages, ConnectionEnableRules) {
  COptConnection page(host_);
  // The dial-up choice needs at least one entry, and picking an entry also needs the switch: row 0
  // has the switch on but no entries and stays off. The login fields need the proxy as well as its
  // login switch, so the 1 in row 0 has no effect without a proxy.
  const struct {
    bool entries;
    int dial, proxy, auth;
    bool dialUp, dialEntry, fields, login;
  } cases[] = {{false, 1, 0, 1, false, false, false, false}, {true, 1, 0, 0, true, true, false, false},
               {true, 0, 1, 0, true, false, true, false},    {false, 0, 1, 1, false, false, true, true}};
  for (const auto& c : cases) {
    page.dialEntries = c.entries ? std::vector<std::string>{"Ufficio"} : std::vector<std::string>{};
    page.useDialUp = c.dial;
    page.useProxy = c.proxy;
    page.proxyAuth = c.auth;
    const auto e = page.Rules();
    const std::string row = std::to_string(&c - cases);
    EXPECT_EQ(e.dialUp, c.dialUp) << row;
    EXPECT_EQ(e.dialEntry, c.dialEntry) << row;
    EXPECT_EQ(e.proxyFields, c.fields) << row;
    EXPECT_EQ(e.proxyLogin, c.login) << row;
  }
}

TEST_F(Pages, TheStackSwitchAndTheProxyLoginChangeOnlyWhenSaved) {
  COptConnection page(host_);
  page.Visit();
  EXPECT_EQ(page.dontUseWinsock, 0);
  EXPECT_TRUE(page.dialEntries.empty());
  // The inverse of g_bUseOwnSockets: 1 on the page becomes 0 there. The checks before SaveSettings
  // make sure that connections running meanwhile are not switched by a mere click.
  page.dontUseWinsock = 1;
  page.proxyUser = " anna ";
  page.proxyPassword = "segreto";
  page.proxyAuth = 1;
  page.proxyPublish = 1;
  EXPECT_EQ(g_bUseOwnSockets.load(), 1);
  EXPECT_EQ(Dword("DontUseWinsock"), 0xDEADu);
  page.SaveSettings();
  EXPECT_EQ(g_bUseOwnSockets.load(), 0);
  EXPECT_EQ(Dword("DontUseWinsock"), 1u);
  EXPECT_EQ(Dword("bUseProxyAuth"), 1u);
  EXPECT_EQ(Dword("bProxyPublish"), 1u);
  EXPECT_EQ(Text("proxyUName"), "anna");
  // Only the user name goes to the registry; the password must be found in the secret store alone.
  EXPECT_EQ(Text("proxyPwd"), "");
  EXPECT_EQ(SecretStore::Default().Retrieve(kProxyPasswordSecret).value_or(""), "segreto");
  // Saved once more the other way round, to show that the switch works in both directions; this
  // also leaves the process-wide variable at the value the test found.
  page.dontUseWinsock = 0;
  page.SaveSettings();
  EXPECT_EQ(g_bUseOwnSockets.load(), 1);
}

}  // namespace
}  // namespace cv
