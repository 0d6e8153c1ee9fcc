// A download run of a user who has named no central server, started with the local
// sample central server in its environment (as the run command starts Clipvane): the
// version check, the package, the searches and the article pages all come from the
// sample server over TLS trusted through the session's authority, and each review
// stores exactly the articles its words, excluded words and sources find.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "net/conn_err.h"
#include "net/net_settings.h"
#include "platform/settings_store.h"
#include "retrieval/error_page.h"
#include "retrieval/headless_progress.h"
#include "retrieval/page_markers.h"
#include "run_fixture.h"
#include "sample_server/sample_central.h"
#include "store/central_host.h"

namespace cv {
namespace {

class Cancel : public ConnErrPrompt {
 public:
  int Show(CConnErrDlg& notice) override {
    ++shown;
    notice.OnInitDialog();
    notice.OnCancel();
    return kIdCancel;
  }
  int shown = 0;
};

class SampleCentralRun : public test::RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    SetConnErrPrompt(&cancel_);
    corpus_ = ParseSampleCorpus(
        ReadWholeFile(std::string(CV_FIXTURES_DIR) + "/sample_server/corpus.txt").value_or(""));
    ASSERT_TRUE(MakeDirs(root_ + "sample", 0700));
    sample_ = std::make_unique<SampleCentral>(corpus_, SampleCentral::Options{root_ + "sample", 0, 1,
                                                                               [] { return NowSeconds(); }});
    ::setenv(kSampleCentralHostVariable, sample_->Host().c_str(), 1);
    ::setenv(kSampleCentralCaVariable, sample_->CaFile().c_str(), 1);
    // Nothing named: the placeholder, no user id, no service host.
    g_Options.serverHost = kPlaceholderServerHost;
    g_Options.userId = 0;
    DeleteRegistryValue(kProductKey, "serviceRedirectHost");
    ApplyNetSettings(LoadNetSettings(SettingsStore::ForRoot(RegRoot::CurrentUser)));
    ASSERT_TRUE(WriteFileAtomic(data_ + "Papers.cfg", sample_->CatalogueText()));
    auto catalogue = std::make_shared<CPaperData>();
    ASSERT_TRUE(catalogue->ParseCatalogue(sample_->CatalogueText()));
    PaperCatalogue::Install(catalogue);
  }
  void TearDown() override {
    ::unsetenv(kSampleCentralHostVariable);
    ::unsetenv(kSampleCentralCaVariable);
    SetConnErrPrompt(nullptr);
    sample_.reset();
    RunTest::TearDown();
  }

  int32_t Review(const std::string& name, const std::string& words, const std::string& excluded) {
    CQuery q;
    q.name = name;
    q.keywords = words;
    q.excluded = excluded;
    q.sources = {301, 302};
    return AddImportedQuery(q);
  }

  // The corpus numbers of the articles stored for each review.
  std::map<int32_t, std::set<int>> StoredNumbers() {
    std::map<int32_t, std::set<int>> numbers;
    for (const Stored& s : StoredArticles()) {
      int source = 0, number = 0;
      const size_t at = s.url.find("/a/");
      if (at != std::string::npos) std::sscanf(s.url.c_str() + at, "/a/%d/%d", &source, &number);
      numbers[s.reviewId].insert(number);
    }
    return numbers;
  }

  Cancel cancel_;
  SampleCorpus corpus_;
  std::unique_ptr<SampleCentral> sample_;
};

TEST_F(SampleCentralRun, EachReviewStoresWhatItsWordsFind) {
  const int32_t energy = Review("Energia", "energia", "sciopero");
  const int32_t museum = Review("Musei", "museo OR teatro", "");
  const int32_t none = Review("Nulla", "vulcano", "");
  HeadlessProgress progress([](const std::string&) {});
  RunEnvironment env = Environment();
  env.progress = &progress;
  EXPECT_EQ(DownloadThreadProc(env), 0);
  EXPECT_EQ(cancel_.shown, 0) << "the sample server did not answer";

  // "energia" finds 1, 2 and 5; "sciopero" takes 2 away; 3 comes out this evening.
  const auto stored = StoredNumbers();
  EXPECT_EQ(stored.count(energy) ? stored.at(energy) : std::set<int>{}, (std::set<int>{1, 5}));
  EXPECT_EQ(stored.count(museum) ? stored.at(museum) : std::set<int>{}, (std::set<int>{4}));
  EXPECT_EQ(stored.count(none), 0u);
  for (const Stored& s : StoredArticles()) {
    SCOPED_TRACE(s.url);
    // The page of the source's site, converted to code page 1252, with its region.
    std::string page = s.text;
    EXPECT_EQ(ReadStoredBeregMarker(page, false), kSampleRegionPattern);
    if (s.url.find("/a/301/1") != std::string::npos) {
      EXPECT_NE(s.text.find("dar\xE0 energia a tre scuole"), std::string::npos);
      EXPECT_NE(s.text.find("data:image/svg+xml;base64,"), std::string::npos);
    }
  }
  // The sample server's user id went with the searches; nothing reached the settings.
  EXPECT_EQ(g_Options.serverHost, kPlaceholderServerHost);
  EXPECT_EQ(g_Options.userId, 0);
  DeleteRunMarkerFile();
}

// A local client holds more slow connections on the sites' port than the sample server
// serves at once (300 half requests): the run's article requests still get their pages,
// each taking the place of a connection that has waited longest for its request, and
// none is stored as an error page.
TEST_F(SampleCentralRun, ArticlePagesAreServedWhileSlowClientsHoldThePagePort) {
  const int32_t energy = Review("Energia", "energia", "sciopero");
  const std::string url = sample_->ArticleUrl(corpus_.articles.front());
  const size_t colon = url.find(':', url.find("://") + 3);
  ASSERT_NE(colon, std::string::npos) << url;
  const int port = std::atoi(url.c_str() + colon + 1);
  std::vector<int> slow;
  for (int i = 0; i < 300; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    ASSERT_EQ(::send(fd, "GET /a HTTP/1.0\r\nX-Slow: ", 25, MSG_NOSIGNAL), 25);
    slow.push_back(fd);
  }
  // Until the server has taken every one of them (a generous bound).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (sample_->PageConnections() < 300 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GE(sample_->PageConnections(), 300);

  HeadlessProgress progress([](const std::string&) {});
  RunEnvironment env = Environment();
  env.progress = &progress;
  EXPECT_EQ(DownloadThreadProc(env), 0);
  const auto stored = StoredNumbers();
  EXPECT_EQ(stored.count(energy) ? stored.at(energy) : std::set<int>{}, (std::set<int>{1, 5}));
  for (const Stored& s : StoredArticles()) {
    SCOPED_TRACE(s.url);
    EXPECT_EQ(s.text.find(kReloadLink), std::string::npos) << "stored as an error page";
    EXPECT_NE(s.text.find("<div id=\"articolo\">"), std::string::npos) << "not the source's page";
  }
  for (const int fd : slow) ::close(fd);
  DeleteRunMarkerFile();
}

TEST_F(SampleCentralRun, AServerThatIsGoneEndsTheRunAsAnyServerThatDoesNotAnswer) {
  Review("Energia", "energia", "");
  sample_.reset();  // the run command's Clipvane has ended; an agent's run comes later
  RunEnvironment env = Environment();
  EXPECT_EQ(DownloadThreadProc(env), 1);
  EXPECT_TRUE(StoredArticles().empty());
}

// The user has named a central server (the fixture on a port of its own, its
// authority trusted through "ExtraCaFile"): a start that still has the sample server in
// its environment talks to the named server only.
TEST_F(SampleCentralRun, AServerTheSettingsNameIsUsedAndTheSampleIsLeftAlone) {
  g_Options.serverHost = server_->Host();
  g_Options.userId = 87;
  WriteRegistryString(RegRoot::CurrentUser, kProductKey, "ExtraCaFile", testing::SharedPki().CaFile());
  ApplyNetSettings(LoadNetSettings(SettingsStore::ForRoot(RegRoot::CurrentUser)));
  server_->SetArticlesForAnyReview(server_->MakeArticles(testing::kFixtureSourceA, 1, 2, "Fissa"));
  ASSERT_TRUE(WriteFileAtomic(data_ + "Papers.cfg", server_->CatalogueText()));
  InstallCatalogue();
  AddReview("Energia", "energia");
  RunEnvironment env = Environment();
  EXPECT_EQ(DownloadThreadProc(env), 0);
  EXPECT_EQ(server_->SearchForms().size(), 1u);
  EXPECT_EQ(sample_->Connections(), 0) << "the sample server was asked";
  EXPECT_EQ(StoredArticles().size(), 2u);
  DeleteRegistryValue(kProductKey, "ExtraCaFile");
  DeleteRunMarkerFile();
}

}  // namespace
}  // namespace cv
