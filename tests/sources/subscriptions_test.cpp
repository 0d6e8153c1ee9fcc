#include "sources/subscriptions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>
#include <stdexcept>

#include "odd_files.h"
#include "platform/secret_store.h"
#include "platform/settings_store.h"
#include "store/registry.h"
#include "sources/fetch.h"
#include "sources/paper_data.h"
#include "sources/text_util.h"
#include "store/input_limits.h"
#include "subscription_fixture.h"
#include "test_support.h"

namespace cv {
namespace {

const std::string kKey = "ABCDEFGHIJKLMNOPQRST";

TEST(CredentialScrambling, RoundTripOfEveryByteValue) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (const std::string& key : {kKey, std::string("\x80\xff z~ key of twenty!")}) {
    const std::string s = ScrambleCredential(all, key);
    ASSERT_EQ(s.size(), 512u);
    EXPECT_EQ(UnscrambleCredential(s, key), all);
    for (size_t i = 0; i < all.size(); ++i) {
      const unsigned x = static_cast<unsigned char>(all[i]) ^ static_cast<unsigned char>(key[i % key.size()]);
      const char first = s[2 * i];
      if (x >= 0x80)
        EXPECT_TRUE(first >= '(' && first <= '/') << "byte " << i;
      else
        EXPECT_TRUE(first >= '0' && first <= '7') << "byte " << i;
    }
  }
}

TEST(CredentialScrambling, RandomTextsUpToTheLimitAndTheCut) {
  std::mt19937 rng(7);
  for (size_t len : {0u, 1u, 19u, 20u, 21u, 510u, 511u}) {
    std::string text(len, '\0');
    for (char& c : text) c = static_cast<char>(rng());
    EXPECT_EQ(UnscrambleCredential(ScrambleCredential(text, kKey), kKey), text) << len;
  }
  EXPECT_EQ(ScrambleCredential(std::string(600, 'x'), kKey).size(), 2 * kMaxCredentialLength);
}

TEST(CredentialScrambling, KnownFormAndOddLength) {
  // 'a' ^ 'A' = 0x20 -> "20"; 0xE9 ^ 'B' = 0xAB -> signed -85 -> "*" (0x2A) then "b".
  EXPECT_EQ(ScrambleCredential("a\xE9", kKey), "20*b");
  EXPECT_EQ(UnscrambleCredential("20*b", kKey), "a\xE9");
  EXPECT_EQ(UnscrambleCredential("20*", kKey), "a");  // a last single character is ignored
  EXPECT_EQ(ScrambleCredential("", kKey), "");
  EXPECT_NE(UnscrambleCredential(ScrambleCredential("secret", kKey), "TSRQPONMLKJIHGFEDCBA"), "secret");
}

class SubscriptionFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::TestFolder();
    ASSERT_TRUE(data_.ParseCatalogue(test::Fixture("Papers.cfg")));
    SettingsStore::ForRoot(RegRoot::CurrentUser).Delete(kProductKey, "subscrKey");
  }
  CPaperData Reloaded() {
    CPaperData again;
    EXPECT_TRUE(again.ParseCatalogue(test::Fixture("Papers.cfg")));
    again.LoadSubscriptionsFrom(dir_);
    return again;
  }
  std::string dir_;
  CPaperData data_;
};

TEST_F(SubscriptionFile, SaveWritesTheLayoutAndKeepsPasswordsInTheSecretStore) {
  CPaperData::CPaper* g = data_.FindPaper(10);
  g->subscribed = 1;
  g->userName = "mario";
  g->password = "pa\xA7s";
  data_.FindPaper(25)->subscribed = 1;  // subscribed with an empty user name
  ASSERT_TRUE(data_.SaveSubscriptionsTo(dir_));

  const std::string key = SubscriptionKey();
  EXPECT_EQ(ReadWholeFile(dir_ + "Subscr.cfg").value_or(""),
            "10\r\n" + ScrambleCredential("mario", key) + "\r\n\r\n25\r\n\r\n\r\n");  // 11 and 12 are not written
  EXPECT_EQ(SecretStore::Default().Retrieve(SubscriptionSecretName(10)).value_or(""), "pa\xA7s");

  const CPaperData again = Reloaded();
  EXPECT_EQ(again.FindPaper(10)->subscribed, 1);
  EXPECT_EQ(again.FindPaper(10)->userName, "mario");
  EXPECT_EQ(again.FindPaper(10)->password, "pa\xA7s");
  EXPECT_EQ(again.FindPaper(25)->subscribed, 1);
  EXPECT_EQ(again.FindPaper(25)->userName, "");
  EXPECT_EQ(again.FindPaper(11)->subscribed, 0);

  // Dropping the subscription removes the stored password too.
  CPaperData dropped = Reloaded();
  CPaperData::CPaper* p = dropped.FindPaper(10);
  p->subscribed = 0;
  p->userName.clear();
  p->password.clear();
  ASSERT_TRUE(dropped.SaveSubscriptionsTo(dir_));
  EXPECT_FALSE(SecretStore::Default().Retrieve(SubscriptionSecretName(10)));
  EXPECT_EQ(ReadWholeFile(dir_ + "Subscr.cfg").value_or(""), "25\r\n\r\n\r\n");
}

TEST_F(SubscriptionFile, OldFileWithScrambledPasswordMovesItToTheSecretStore) {
  const std::string key = SubscriptionKey();
  SecretStore::Default().Delete(SubscriptionSecretName(12));
  const std::string old = "12  \n" + ScrambleCredential("anna", key) + " \n" + ScrambleCredential("pw12", key) + "\n";
  ASSERT_TRUE(WriteFileAtomic(dir_ + "Subscr.cfg", old));
  const CPaperData again = Reloaded();
  EXPECT_EQ(again.FindPaper(12)->userName, "anna");
  EXPECT_EQ(again.FindPaper(12)->password, "pw12");
  EXPECT_EQ(SecretStore::Default().Retrieve(SubscriptionSecretName(12)).value_or(""), "pw12");
  EXPECT_EQ(ReadWholeFile(dir_ + "Subscr.cfg").value_or(""), "12\r\n" + ScrambleCredential("anna", key) + "\r\n\r\n");
  EXPECT_EQ(Reloaded().FindPaper(12)->password, "pw12");
}

TEST_F(SubscriptionFile, EmptyIdLineEndsAndUnknownIdsAreDropped) {
  const std::string key = SubscriptionKey();
  ASSERT_TRUE(WriteFileAtomic(dir_ + "Subscr.cfg", "999\n" + ScrambleCredential("ghost", key) +
                                                       "\n\n11\n\n\n\n12\n\n\n"));
  CPaperData again = Reloaded();
  EXPECT_EQ(again.FindPaper(11)->subscribed, 1);
  EXPECT_EQ(again.FindPaper(12)->subscribed, 0);  // after the empty id line
  ASSERT_TRUE(again.SaveSubscriptionsTo(dir_));
  EXPECT_EQ(ReadWholeFile(dir_ + "Subscr.cfg").value_or(""), "11\r\n\r\n\r\n");  // the unknown 999 is gone
}

// "Subscr.cfg" keeps to the rules of the other files of the data folder: something
// other than a regular file under its name (a FIFO), or a file larger than any list of
// subscriptions (a 2 GB one was read whole), is refused at once, said with the file's
// name and the reason, and moved aside; the save that follows writes a new file
// beside the one kept.
TEST_F(SubscriptionFile, AFileThatIsNoSubscriptionListIsRefusedMovedAsideAndSaid) {
  const std::string path = dir_ + "Subscr.cfg";
  for (const auto& c : test::FifoAndTooLarge(kMaxSubscriptionsBytes, "11\n")) {
    SCOPED_TRACE(c.name);
    for (const std::string& p : {path, path + ".refused"}) ::unlink(p.c_str());
    ASSERT_TRUE(c.make(path));
    struct stat made {};
    ASSERT_EQ(::stat(path.c_str(), &made), 0);
    test::KeptMessages messages;
    CPaperData again;
    ASSERT_TRUE(again.ParseCatalogue(test::Fixture("Papers.cfg")));
    ASSERT_TRUE(test::ReturnsInTime([&] { again.LoadSubscriptionsFrom(dir_); }, path)) << "the reader waited on it";
    EXPECT_EQ(again.FindPaper(11)->subscribed, 0);
    EXPECT_TRUE(messages.Said({path, c.reason, path + ".refused"})) << ::testing::PrintToString(messages.texts);
    struct stat aside {};
    ASSERT_EQ(::stat((path + ".refused").c_str(), &aside), 0);
    EXPECT_EQ(aside.st_ino, made.st_ino);
    again.FindPaper(11)->userName = "mario";
    ASSERT_TRUE(again.SaveSubscriptionsTo(dir_));
    EXPECT_EQ(Reloaded().FindPaper(11)->userName, "mario");
    ASSERT_EQ(::stat((path + ".refused").c_str(), &aside), 0);
    EXPECT_EQ(aside.st_ino, made.st_ino);
  }
}

// A record goes to the first source of its id, also in a large catalogue read in one
// walk (a walk of the catalogue per record took seconds with tens of thousands).
TEST_F(SubscriptionFile, RecordsGoToTheFirstSourceOfTheirIdInALargeCatalogue) {
  constexpr int kSources = 5000;
  // Source 7 twice: the first holds the credentials, the later one does not.
  std::string text = "1\r\n-\r\n-\r\n0\r\n" + std::to_string(kSources + 1) + "\r\n";
  for (int id = 1; id <= kSources; ++id) text += std::to_string(id) + "\t1\tFonte " + std::to_string(id) + "\r\n";
  text += "7\t1\tFonte 7 ancora\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n";
  CPaperData catalogue;
  ASSERT_TRUE(catalogue.ParseCatalogue(text));
  ASSERT_EQ(catalogue.Papers().size(), static_cast<size_t>(kSources + 1));
  // Records in the reverse order, one id the catalogue lacks among them.
  const std::string key = SubscriptionKey();
  std::string records;
  for (int id = kSources; id >= 1; --id) {
    records += std::to_string(id) + "\r\n" + ScrambleCredential("utente" + std::to_string(id), key) + "\r\n\r\n";
    if (id == kSources / 2) records += "999999\r\n" + ScrambleCredential("nessuno", key) + "\r\n\r\n";
  }
  ASSERT_TRUE(WriteFileAtomic(dir_ + "Subscr.cfg", records));
  catalogue.LoadSubscriptionsFrom(dir_);
  const auto& papers = catalogue.Papers();
  for (int i = 0; i < kSources; ++i) {
    ASSERT_EQ(papers[i].id, i + 1);
    EXPECT_EQ(papers[i].subscribed, 1) << papers[i].id;
    EXPECT_EQ(papers[i].userName, "utente" + std::to_string(i + 1));
  }
  EXPECT_EQ(papers.back().name, "Fonte 7 ancora");
  EXPECT_EQ(papers.back().subscribed, 0);
  EXPECT_EQ(papers.back().userName, "");
}

// Counts how the secret store is asked: one change or lookup at a time, or in batches.
class CountingSecretStore : public SecretStore {
 public:
  explicit CountingSecretStore(std::unique_ptr<SecretStore> inner) : inner_(std::move(inner)) {}
  bool Store(const std::string& n, const std::string& s) override { return ++single, inner_->Store(n, s); }
  std::optional<std::string> Retrieve(const std::string& n) override { return ++single, inner_->Retrieve(n); }
  bool Delete(const std::string& n) override { return ++single, inner_->Delete(n); }
  std::string BackendName() const override { return inner_->BackendName(); }
  std::vector<bool> Apply(const std::vector<SecretChange>& changes) override {
    return ++batches, inner_->Apply(changes);
  }
  std::vector<std::optional<std::string>> RetrieveAll(const std::vector<std::string>& names) override {
    return ++batches, inner_->RetrieveAll(names);
  }
  int single = 0;
  int batches = 0;

 private:
  std::unique_ptr<SecretStore> inner_;
};

// A file of the older layout with many passwords: each goes into the secret store in
// a few batches (one by one, each would rewrite the whole store: a start-up time that
// grows with the square of the records), the file loses them, and they read back.
TEST_F(SubscriptionFile, ManyOldPasswordsMoveToTheSecretStoreInBatches) {
  constexpr int kSources = 400;
  std::string text = "1\r\n-\r\n-\r\n0\r\n" + std::to_string(kSources) + "\r\n";
  for (int id = 1; id <= kSources; ++id) text += std::to_string(id) + "\t1\tFonte " + std::to_string(id) + "\r\n";
  text += "0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n";
  const std::string key = SubscriptionKey();
  std::string old, now;
  for (int id = 1; id <= kSources; ++id) {
    const std::string user = ScrambleCredential("utente" + std::to_string(id), key);
    old += std::to_string(id) + "\n" + user + "\n" + ScrambleCredential("pw" + std::to_string(id), key) + "\n";
    now += std::to_string(id) + "\r\n" + user + "\r\n\r\n";
  }
  ASSERT_TRUE(WriteFileAtomic(dir_ + "Subscr.cfg", old));
  const std::string secrets = dir_ + "batch-secrets";
  auto counting = std::make_unique<CountingSecretStore>(MakeFileSecretStore(secrets));
  CountingSecretStore& store = *counting;
  SecretStore::SetDefault(std::move(counting));

  CPaperData catalogue;
  ASSERT_TRUE(catalogue.ParseCatalogue(text));
  catalogue.LoadSubscriptionsFrom(dir_);
  EXPECT_EQ(store.single, 0);
  EXPECT_LE(store.batches, 2) << "the move and the save of the file";
  EXPECT_EQ(ReadWholeFile(dir_ + "Subscr.cfg").value_or(""), now);
  const auto kept = MakeFileSecretStore(secrets);
  for (int id = 1; id <= kSources; ++id) {
    EXPECT_EQ(catalogue.FindPaper(id)->password, "pw" + std::to_string(id));
    EXPECT_EQ(kept->Retrieve(SubscriptionSecretName(id)), "pw" + std::to_string(id));
  }

  // Read again from the store, with one lookup for all.
  store.single = store.batches = 0;
  CPaperData again;
  ASSERT_TRUE(again.ParseCatalogue(text));
  again.LoadSubscriptionsFrom(dir_);
  EXPECT_EQ(store.single, 0);
  EXPECT_EQ(store.batches, 1);
  for (int id : {1, kSources / 2, kSources}) EXPECT_EQ(again.FindPaper(id)->password, "pw" + std::to_string(id));
  test::RestoreTestSecretStore();
}

TEST_F(SubscriptionFile, KeyComesFromTheSetting) {
  data_.FindPaper(10)->userName = "mario";
  ASSERT_TRUE(data_.SaveSubscriptionsTo(dir_));
  SettingsStore::ForRoot(RegRoot::CurrentUser).Set(kProductKey, "subscrKey", RegValue::Str(kKey));
  EXPECT_EQ(SubscriptionKey(), kKey);
  EXPECT_NE(Reloaded().FindPaper(10)->userName, "mario");  // written with the default key
  SettingsStore::ForRoot(RegRoot::CurrentUser).Delete(kProductKey, "subscrKey");
  EXPECT_EQ(Reloaded().FindPaper(10)->userName, "mario");
}

// The refresh of the service-supplied set through a fixture fetch.
class ManagedSubscriptions : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& reg = SettingsStore::ForRoot(RegRoot::CurrentUser);
    for (int i = 0; i < 5; ++i) reg.Delete(kProductKey, "icp" + std::to_string(i));
    reg.Set(kProductKey, "ncp", RegValue::Dword(0));
  }
  void TearDown() override { SetFetchFunction(nullptr); }
  void Serve(FetchResult reply) {
    SetFetchFunction([this, reply](const std::string& url, size_t) {
      urls_.push_back(url);
      return reply;
    });
  }
  static long long Reg(const std::string& name) {
    return SettingsStore::ForRoot(RegRoot::CurrentUser).Get(kProductKey, name)
               ? static_cast<long long>(ReadRegistryDword(RegRoot::CurrentUser, kProductKey, name, 0))
               : -1LL;
  }
  std::vector<std::string> urls_;
};

TEST_F(ManagedSubscriptions, ReplyReplacesTheSetAndTheSettings) {
  Serve({true, "3\r\n5\n  7\r\n", ""});  // three announced, two sent: the third is 0
  ServiceSupplied::Install({99});
  EXPECT_EQ(LoadManagedSubscriptions(42), 1);
  ASSERT_EQ(urls_.size(), 1u);
  EXPECT_EQ(urls_[0].rfind("https://", 0), 0u);
  EXPECT_NE(urls_[0].find("/cv_gp.php?id=42"), std::string::npos);
  EXPECT_EQ(*ServiceSupplied::Current(), (ServiceSupplied::Set{0, 5, 7}));
  EXPECT_EQ(Reg("ncp"), 3);
  EXPECT_EQ(Reg("icp0"), 5);
  EXPECT_EQ(Reg("icp1"), 7);
  EXPECT_EQ(Reg("icp2"), 0);

  Serve({true, "1\n8\n", ""});  // a shorter list removes the values it no longer uses
  EXPECT_EQ(LoadManagedSubscriptions(42), 1);
  EXPECT_EQ(*ServiceSupplied::Current(), (ServiceSupplied::Set{8}));
  EXPECT_EQ(Reg("ncp"), 1);
  EXPECT_EQ(Reg("icp1"), -1);

  ServiceSupplied::Install({});
  ServiceSupplied::AddFromSettings();  // what the next start-up reads
  EXPECT_EQ(*ServiceSupplied::Current(), (ServiceSupplied::Set{8}));
}

TEST_F(ManagedSubscriptions, FailureKeepsTheSetAndTheSettings) {
  Serve({true, "2\n5\n6\n", ""});
  ASSERT_EQ(LoadManagedSubscriptions(1), 1);
  for (const FetchResult& bad : {FetchResult{false, "", "refused"}, FetchResult{true, "", ""},
                                FetchResult{true, "-3\n", ""}, FetchResult{true, "999999999\n", ""}}) {
    Serve(bad);
    EXPECT_EQ(LoadManagedSubscriptions(1), -1) << bad.body;
    EXPECT_EQ(*ServiceSupplied::Current(), (ServiceSupplied::Set{5, 6}));
    EXPECT_EQ(Reg("ncp"), 2);
  }
  SetFetchFunction([](const std::string&, size_t) -> FetchResult { throw std::runtime_error("boom"); });
  EXPECT_EQ(LoadManagedSubscriptions(1), 0);
  EXPECT_EQ(*ServiceSupplied::Current(), (ServiceSupplied::Set{5, 6}));
}

}  // namespace
}  // namespace cv
