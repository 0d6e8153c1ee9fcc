#include "sources/paper_data.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <utime.h>

#include "odd_files.h"
#include "platform/settings_store.h"
#include "store/input_limits.h"
#include "store/registry.h"
#include "sources/subscriptions.h"
#include "sources/text_util.h"
#include "test_support.h"

namespace cv {
namespace {

using Paper = CPaperData::CPaper;

CPaperData FullCatalogue() {
  CPaperData data;
  EXPECT_TRUE(data.ParseCatalogue(test::Fixture("Papers.cfg")));
  return data;
}

TEST(PaperCatalogueFile, ReadsEverySection) {
  const CPaperData data = FullCatalogue();
  EXPECT_EQ(data.Version(), 17);

  ASSERT_EQ(data.Countries().size(), 3u);  // the comment and the empty line do not count
  EXPECT_EQ(data.Countries()[0].name, "Italia");
  EXPECT_EQ(data.Countries()[0].value1, 5);
  EXPECT_EQ(data.Countries()[0].value2, 7);
  EXPECT_EQ(data.FindCountry(89)->name, "Altro\tpaese");  // the last field is the rest of the line

  ASSERT_EQ(data.Papers().size(), 4u);
  const Paper* g = data.FindPaper(10);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->name, "Il Giornale");
  EXPECT_EQ(g->siteAddress, "http://www.ilgiornale.it");
  EXPECT_EQ(g->countryId, 1);
  EXPECT_EQ(g->periodicity, 1);
  EXPECT_EQ(g->loginType, kLoginPost);
  EXPECT_EQ(g->loginUrl, "http://login.ilgiornale.it/in");
  EXPECT_EQ(g->logoutUrl, "http://login.ilgiornale.it/out");
  EXPECT_EQ(g->referer, "http://www.ilgiornale.it/");
  EXPECT_EQ(g->kind, 0);
  EXPECT_EQ(g->continentId, 1);
  EXPECT_EQ(g->regionId, 6);  // a later pair overwrites
  EXPECT_EQ(g->sectors, (std::vector<int>{8, 7, 42}));
  EXPECT_EQ(g->subscribed, 0);

  const Paper* voce = data.FindPaper(11);
  EXPECT_EQ(voce->countryId, 89);  // country 0 is stored as 89
  EXPECT_EQ(voce->kind, 1);
  EXPECT_EQ(voce->loginUrl, "");
  EXPECT_EQ(voce->continentId, 0);

  const Paper* monde = data.FindPaper(25);
  EXPECT_EQ(monde->loginUrl, "http://lemonde.fr/login");  // two parts: no Referer
  EXPECT_EQ(monde->logoutUrl, "http://lemonde.fr/logout");
  EXPECT_EQ(monde->referer, "");
  const Paper* ansa = data.FindPaper(12);
  EXPECT_EQ(ansa->loginUrl, "http://ansa.it/auto");  // one part: the others empty
  EXPECT_EQ(ansa->logoutUrl, "");
  EXPECT_EQ(ansa->referer, "");
  EXPECT_EQ(data.HighestId(), 25);

  ASSERT_EQ(data.Sections().size(), 2u);  // the second record of id 1 is dropped
  EXPECT_EQ(data.Sections()[0].name, "Politica");
  EXPECT_EQ(data.Sections()[1].name, "Economia");
  ASSERT_EQ(data.Continents().size(), 2u);
  EXPECT_EQ(data.FindContinent(2)->name, "America");
  EXPECT_EQ(data.FindRegion(5)->name, "Lombardia");
  EXPECT_EQ(data.FindSector(9)->name, "Finanza");
  EXPECT_EQ(data.FindPaper(999), nullptr);  // a pair for an unknown source is ignored
}

TEST(PaperCatalogueFile, ContinentByNameIgnoresCase) {
  const CPaperData data = FullCatalogue();
  EXPECT_EQ(data.GetPaperContinentByName("il giornale"), 1);
  EXPECT_EQ(data.GetPaperContinentByName("LE MONDE"), 1);
  EXPECT_EQ(data.GetPaperContinentByName("La Voce"), 0);  // no continent pair
  EXPECT_EQ(data.GetPaperContinentByName("Unknown"), 0);
  EXPECT_TRUE(sources::EqualsIgnoreCase("\xC8 CITT\xC0", "\xE8 citt\xE0"));  // cp1252 letters
}

TEST(PaperCatalogueFile, SectorsJoinedInListOrderSkippingUnknownIds) {
  const CPaperData data = FullCatalogue();
  EXPECT_EQ(data.GetPaperSectors(10), "Sport, News");
  EXPECT_EQ(data.GetPaperSectors(12), "Finanza");
  EXPECT_EQ(data.GetPaperSectors(11), "");
  EXPECT_EQ(data.GetPaperSectors(0), "");
  EXPECT_EQ(data.GetPaperSectors(999), "");
}

TEST(PaperCatalogueFile, KindTexts) {
  Paper p;
  p.kind = 0;
  p.periodicity = 1;
  EXPECT_EQ(PaperKindText(p), "quotidiano");
  p.periodicity = 9;
  EXPECT_EQ(PaperKindText(p), "");
  p.kind = 1;
  EXPECT_EQ(PaperKindText(p), "webzine");
  p.kind = 2;
  EXPECT_EQ(PaperKindText(p), "agenzia");
  p.kind = 3;
  EXPECT_EQ(PaperKindText(p), "");
  EXPECT_TRUE(LoginNeedsSubscription(kLoginPageThenPost));
  EXPECT_FALSE(LoginNeedsSubscription(kLoginAnonymous));
}

// A file cut short keeps what it held; the credentials are read only when it ends
// inside a pair section (5, 7, 9) or after the last section.
struct Cut {
  const char* name;
  const char* beforeLine;  // the file ends before the line that starts with this
  int linesBack;           // ... or that many lines earlier
  size_t papers;
  bool credentialsRead;
};

const Cut kCuts[] = {
    {"OnlyVersionLine", "ignored line 2", 0, 0, false},
    {"InsideCountries", "2\t0\t0\tFrancia", 0, 0, false},
    {"InsideSources", "12\t1\tANSA", 0, 3, false},
    {"BeforeSectionsCount", "1\t Politica", 1, 4, false},
    {"InsideSections", "1\t Politica", 0, 4, false},
    {"InsideContinents", "2\tAmerica", 0, 4, false},
    {"InsideSourceContinents", "999\t2", 0, 4, true},
    {"BeforeRegionsCount", "5\tLombardia", 1, 4, false},
    {"InsideRegions", "6\tLazio", 0, 4, false},
    {"InsideSourceRegions", "10\t6", 0, 4, true},
    {"InsideSectors", "9\tFinanza", 0, 4, false},
    {"InsideSourceSectors", "10\t7", 0, 4, true},
    {"Complete", nullptr, 0, 4, true},
};

std::string CutText(const std::string& text, const Cut& cut) {
  if (!cut.beforeLine) return text;
  size_t pos = text.find(std::string("\n") + cut.beforeLine) + 1;
  for (int k = 0; k < cut.linesBack; ++k) pos = text.rfind('\n', pos - 2) + 1;
  return text.substr(0, pos);
}

class PaperCatalogueCut : public ::testing::TestWithParam<Cut> {};

TEST_P(PaperCatalogueCut, KeepsRecordsAndReadsCredentialsOnlyWhenAllowed) {
  const Cut& cut = GetParam();
  const std::string dir = test::TestFolder();
  ASSERT_TRUE(WriteFileAtomic(dir + "Papers.cfg", CutText(test::Fixture("Papers.cfg"), cut)));
  ASSERT_TRUE(WriteFileAtomic(dir + "Subscr.cfg", "10\n\n\n12\n\n\n"));
  CPaperData data;
  EXPECT_EQ(data.LoadFrom(dir), cut.credentialsRead);
  EXPECT_EQ(data.Papers().size(), cut.papers);
  if (const Paper* p = data.FindPaper(10)) {
    EXPECT_EQ(p->subscribed, cut.credentialsRead ? 1 : 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Truncations, PaperCatalogueCut, ::testing::ValuesIn(kCuts),
                         [](const auto& info) { return std::string(info.param.name); });

// A catalogue that is no catalogue file (a FIFO, a file larger than any catalogue)
// is refused at once, said with its name and the reason, and moved aside: the
// program goes on as with no catalogue and fetches a new one in its place.
TEST(PaperCatalogueFile, AFileThatIsNoCatalogueIsRefusedMovedAsideAndSaid) {
  const std::string dir = test::TestFolder();
  const std::string path = dir + "Papers.cfg";
  for (const auto& c : test::FifoAndTooLarge(kMaxCatalogueBytes, "7\n")) {
    SCOPED_TRACE(c.name);
    for (const std::string& p : {path, path + ".refused"}) ::unlink(p.c_str());
    ASSERT_TRUE(c.make(path));
    test::KeptMessages messages;
    CPaperData data;
    bool complete = true;
    ASSERT_TRUE(test::ReturnsInTime([&] { complete = data.LoadFrom(dir); }, path)) << "the reader waited on it";
    EXPECT_FALSE(complete);
    EXPECT_TRUE(data.Papers().empty());
    EXPECT_TRUE(messages.Said({path, c.reason, path + ".refused"})) << ::testing::PrintToString(messages.texts);
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
    EXPECT_EQ(::access((path + ".refused").c_str(), F_OK), 0);
  }
}

TEST(PaperCatalogueFile, MissingFileGivesAnEmptyCatalogue) {
  CPaperData data;
  EXPECT_FALSE(data.LoadFrom(test::TestFolder()));
  EXPECT_TRUE(data.Papers().empty());
}

TEST(PaperCatalogueFile, ReadsTheLowerCaseSpellingAndTheNewerOfTwo) {
  const std::string dir = test::TestFolder();
  const std::string full = test::Fixture("Papers.cfg");
  ASSERT_TRUE(WriteFileAtomic(dir + "papers.cfg", full));
  CPaperData lowerOnly;
  lowerOnly.LoadFrom(dir);
  EXPECT_EQ(lowerOnly.Papers().size(), 4u);

  ASSERT_TRUE(WriteFileAtomic(dir + "Papers.cfg", CutText(full, kCuts[2])));  // no sources
  struct utimbuf old {1000000000, 1000000000};
  ASSERT_EQ(::utime((dir + "Papers.cfg").c_str(), &old), 0);
  EXPECT_EQ(FindPapersFile(dir), dir + "papers.cfg");
  struct utimbuf older {900000000, 900000000};
  ASSERT_EQ(::utime((dir + "papers.cfg").c_str(), &older), 0);
  EXPECT_EQ(FindPapersFile(dir), dir + "Papers.cfg");
}

TEST(PaperCatalogueFile, ZeroSourcesSkipTheCredentialsButReadTheServiceList) {
  const std::string dir = test::TestFolder();
  ASSERT_TRUE(WriteFileAtomic(dir + "Papers.cfg", "1\n\n\n0\n0\n0\n0\n0\n0\n0\n0\n0\n"));
  ASSERT_TRUE(WriteFileAtomic(dir + "Subscr.cfg", "10\n\n\n"));
  auto& reg = SettingsStore::ForRoot(RegRoot::CurrentUser);
  reg.Set(kProductKey, "ncp", RegValue::Dword(2));
  reg.Set(kProductKey, "icp0", RegValue::Dword(501));
  reg.Set(kProductKey, "icp1", RegValue::Dword(502));
  ServiceSupplied::Install({});
  CPaperData data;
  EXPECT_TRUE(data.LoadFrom(dir));
  EXPECT_TRUE(data.Papers().empty());
  EXPECT_TRUE(ServiceSupplied::Contains(501));
  EXPECT_TRUE(ServiceSupplied::Contains(502));
  reg.Set(kProductKey, "ncp", RegValue::Dword(0));
}

TEST(PaperCatalogueSnapshot, ReloadKeepsTheHighestIdAndOldReadersTheirCopy) {
  auto big = std::make_shared<CPaperData>(FullCatalogue());
  PaperCatalogue::Install(big);
  const auto held = PaperCatalogue::Current();

  auto small = std::make_shared<CPaperData>();
  ASSERT_TRUE(small->ParseCatalogue("2\n\n\n0\n1\n3\t1\tSolo\thttp://solo.it\t1\t0\t\t0\n0\n0\n0\n0\n0\n0\n0\n"));
  EXPECT_EQ(small->HighestId(), 3);
  PaperCatalogue::Install(small);

  EXPECT_EQ(PaperCatalogue::Current()->Papers().size(), 1u);
  EXPECT_EQ(PaperCatalogue::Current()->HighestId(), 25);  // never lowered by a reload
  EXPECT_EQ(held->Papers().size(), 4u);                   // the old snapshot is intact
  auto copy = PaperCatalogue::EditableCopy();
  copy->Clear();
  EXPECT_EQ(copy->HighestId(), 25);  // Clear keeps it too
  EXPECT_EQ(PaperCatalogue::Current()->Papers().size(), 1u);
}

TEST(PaperCatalogueSnapshot, ReloadReadsTheDataFolder) {
  const std::string dir = DataFolder();
  ASSERT_TRUE(WriteFileAtomic(dir + "Papers.cfg", test::Fixture("Papers.cfg")));
  const auto current = PaperCatalogue::Reload();
  EXPECT_EQ(current, PaperCatalogue::Current());
  EXPECT_EQ(current->Papers().size(), 4u);
  EXPECT_EQ(current->GetPaperSectors(10), "Sport, News");
  ::unlink((dir + "Papers.cfg").c_str());
  EXPECT_TRUE(PaperCatalogue::Reload()->Papers().empty());
}

}  // namespace
}  // namespace cv
