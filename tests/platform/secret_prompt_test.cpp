// The secrets on a desktop whose Secret Service asks the user before it keeps anything
// (a keyring to be made, a locked one). A program of its own: the client library keeps
// the process's session bus and service once it has used them, so these cases must not
// share a process with a test that used another bus.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/folders.h"
#include "platform/secret_store.h"
#include "private_bus.h"
#include "secret_service_standin.h"

namespace cv {
namespace {

// A desktop whose Secret Service has no keyring yet (a stand-in that asks for one and
// holds its answer): a secret that is stored waits for the user's answer and, when the
// keyring is refused, goes to the secrets file; a secret stored again as it is, or read,
// asks nothing more, and a secret found only in the file moves into the keyring only
// once that can take it without asking.
//
// One bus and one stand-in serve every case (the process keeps the first bus it used),
// each case starting from a desktop with no keyring.
class NewKeyring : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    oldBus_ = old ? old : "";
    bus_ = new test::PrivateBus;
    if (bus_->Address().empty()) return;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_->Address().c_str(), 1);
    keyring_ = new test::SecretServiceStandIn(bus_->Address());
  }
  static void TearDownTestSuite() {
    delete keyring_;
    keyring_ = nullptr;
    delete bus_;
    bus_ = nullptr;
    if (oldBus_.empty()) ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    else ::setenv("DBUS_SESSION_BUS_ADDRESS", oldBus_.c_str(), 1);
  }
  void SetUp() override {
    if (!keyring_) GTEST_SKIP() << "dbus-daemon is not installed";
    ASSERT_TRUE(keyring_->Serving());
    keyring_->Reset();
    file_ = PrivateTempFolder() + "new-keyring/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
            "/secrets";
    ::unlink(file_.c_str());
  }
  std::unique_ptr<SecretStore> Pair() {
    auto service = MakeServiceSecretStore();
    EXPECT_NE(service, nullptr);
    return MakeFallbackSecretStore(std::move(service), MakeFileSecretStore(file_));
  }
  // Stores on a thread of its own while the prompt, once shown, is answered.
  bool StoreAnswering(SecretStore& store, const std::string& name, const std::string& secret, bool dismiss) {
    bool kept = false;
    std::thread storing([&] { kept = store.Store(name, secret); });
    EXPECT_TRUE(keyring_->WaitForPrompt(30)) << "no prompt";
    keyring_->Answer(dismiss);
    storing.join();
    return kept;
  }
  // While it lives, every prompt that shows is refused at once (a prompt the program
  // should not have caused would otherwise hold the test).
  class RefuseEveryPrompt {
   public:
    explicit RefuseEveryPrompt(test::SecretServiceStandIn& keyring)
        : keyring_(keyring), watch_([this] {
            while (!stop_)
              if (keyring_.WaitForPrompt(1)) keyring_.Answer(true);
          }) {}
    ~RefuseEveryPrompt() {
      stop_ = true;
      watch_.join();
    }

   private:
    test::SecretServiceStandIn& keyring_;
    std::atomic<bool> stop_{false};
    std::thread watch_;
  };

  static inline test::PrivateBus* bus_ = nullptr;
  static inline test::SecretServiceStandIn* keyring_ = nullptr;
  static inline std::string oldBus_;
  std::string file_;
};

TEST_F(NewKeyring, ARefusedKeyringKeepsTheSecretInTheFileAndIsNotAskedForAgain) {
  const std::string name = "SOFTWARE\\Clipvane\\Authorization";
  auto store = Pair();
  ASSERT_TRUE(StoreAnswering(*store, name, "segreta", true));
  EXPECT_EQ(keyring_->Prompts(), 1);
  EXPECT_TRUE(keyring_->Secrets().empty());
  EXPECT_EQ(MakeFileSecretStore(file_)->Retrieve(name), "segreta");
  // The same secret stored again (an OK with nothing changed): nothing is asked, nothing
  // written.
  struct stat before {};
  ASSERT_EQ(::stat(file_.c_str(), &before), 0);
  std::optional<RefuseEveryPrompt> refuse(std::in_place, *keyring_);
  EXPECT_TRUE(store->Store(name, "segreta"));
  EXPECT_EQ(store->Apply({{name, "segreta"}}), std::vector<bool>{true});
  EXPECT_EQ(keyring_->Prompts(), 1);
  // Read, by this program and by the next start: found in the file, nothing asked.
  EXPECT_EQ(store->Retrieve(name), "segreta");
  EXPECT_EQ(Pair()->Retrieve(name), "segreta");
  EXPECT_EQ(Pair()->RetrieveAll({name}), std::vector<std::optional<std::string>>{"segreta"});
  EXPECT_EQ(keyring_->Prompts(), 1);
  struct stat after {};
  ASSERT_EQ(::stat(file_.c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_ino, before.st_ino);
  refuse.reset();
  // Another secret is stored: the user is asked again, and this time makes the keyring.
  ASSERT_TRUE(StoreAnswering(*store, name, "nuova", false));
  EXPECT_EQ(keyring_->Secrets()[name], "nuova");
  EXPECT_FALSE(MakeFileSecretStore(file_)->Retrieve(name)) << "an older copy stays in the file";
}

TEST_F(NewKeyring, ASecretInTheFileMovesIntoTheKeyringOnceItTakesSecretsWithoutAsking) {
  const std::string name = "SOFTWARE\\Clipvane\\SMTP\\Password";
  ASSERT_TRUE(MakeFileSecretStore(file_)->Store(name, "posta"));
  {
    // No keyring: read, and left where it is.
    RefuseEveryPrompt refuse(*keyring_);
    EXPECT_EQ(Pair()->Retrieve(name), "posta");
    EXPECT_EQ(keyring_->Prompts(), 0);
    EXPECT_EQ(MakeFileSecretStore(file_)->Retrieve(name), "posta");
  }
  // The user makes a keyring for another secret; the next read moves this one, asking
  // nothing.
  ASSERT_TRUE(StoreAnswering(*Pair(), "altro", "x", false));
  EXPECT_EQ(Pair()->Retrieve(name), "posta");
  EXPECT_EQ(keyring_->Prompts(), 1);
  EXPECT_EQ(keyring_->Secrets()[name], "posta");
  EXPECT_FALSE(MakeFileSecretStore(file_)->Retrieve(name));
}

}  // namespace
}  // namespace cv
