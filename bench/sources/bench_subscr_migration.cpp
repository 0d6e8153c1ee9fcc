// The start-up read of a "Subscr.cfg" written by an older version, whose records still
// hold the scrambled passwords: every password moves into the secret store (the file
// backend, in a folder of its own) and the file is written again without them. At
// 1 000, 8 000 and 64 000 records (other sizes: give them as arguments), each in a
// process of its own, against a catalogue of as many sources and an empty secret
// store; printed: the seconds and their ratio to the size before per doubling (linear:
// about 2), with the peak memory. The check reads the file and the store afterwards:
// no password left in the file, every password in the store.
// Run: build/bench/sources/bench_subscr_migration [records...]
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/secret_store.h"
#include "scale_run.h"
#include "sources/paper_data.h"
#include "sources/subscriptions.h"

namespace cv {
namespace {

namespace fs = std::filesystem;

std::string g_folder;
std::unique_ptr<CPaperData> g_catalogue;

bool Prepare(long records, std::string& note) {
  g_folder = PrivateTempFolder() + "bench_subscr_migration_" + std::to_string(::getpid()) + "/";
  fs::remove_all(g_folder);
  MakeDirs(g_folder);
  ::setenv("CLIPVANE_SECRET_BACKEND", "file", 1);
  ::setenv("CLIPVANE_SECRET_FILE", (g_folder + "secrets").c_str(), 1);
  SecretStore::SetDefault(nullptr);
  std::string catalogue = "7\n\n\n0\n" + std::to_string(records) + "\n";
  for (long i = 1; i <= records; ++i) catalogue += std::to_string(i) + "\t1\tFonte " + std::to_string(i) + "\n";
  catalogue += "0\n0\n0\n0\n0\n0\n0\n";
  g_catalogue = std::make_unique<CPaperData>();
  if (!g_catalogue->ParseCatalogue(catalogue)) {
    note = "the catalogue was not read";
    return false;
  }
  // The older layout: id, scrambled user name, scrambled password; lines end in LF.
  const std::string key = SubscriptionKey();
  std::string file;
  for (long i = 1; i <= records; ++i)
    file += std::to_string(i) + "\n" + ScrambleCredential("utente" + std::to_string(i), key) + "\n" +
            ScrambleCredential("segreto" + std::to_string(i), key) + "\n";
  if (!WriteFileAtomic(g_folder + kSubscriptionsFileName, file)) {
    note = "Subscr.cfg was not written";
    return false;
  }
  return true;
}

bool Migrate(long, std::string&) {
  g_catalogue->LoadSubscriptionsFrom(g_folder);
  return true;
}

bool Check(long records, std::string& note) {
  const std::string key = SubscriptionKey();
  std::string want;
  for (long i = 1; i <= records; ++i)
    want += std::to_string(i) + "\r\n" + ScrambleCredential("utente" + std::to_string(i), key) + "\r\n\r\n";
  bool right = ReadWholeFile(g_folder + kSubscriptionsFileName).value_or("") == want;
  if (!right) note = "Subscr.cfg still holds passwords or lost records; ";
  // A store of its own reads the file afresh.
  const auto store = MakeFileSecretStore(g_folder + "secrets");
  long kept = 0;
  for (long i = 1; i <= records; ++i)
    if (store->Retrieve(SubscriptionSecretName(static_cast<int>(i))).value_or("") == "segreto" + std::to_string(i))
      ++kept;
  for (const long id : {1L, records / 2 + 1, records}) {
    const CPaperData::CPaper* p = g_catalogue->FindPaper(static_cast<int>(id));
    right = right && p && p->subscribed == 1 && p->password == "segreto" + std::to_string(id);
  }
  note += std::to_string(kept) + " passwords in the secret store";
  SecretStore::SetDefault(nullptr);
  g_catalogue.reset();
  fs::remove_all(g_folder);
  return right && kept == records;
}

}  // namespace
}  // namespace cv

int main(int argc, char** argv) {
  const std::vector<long> sizes = cvbench::SizesFrom(argc, argv, 1, {1000, 8000, 64000});
  const cvbench::Step step{cv::Prepare, cv::Migrate, cv::Check};
  return cvbench::PrintScale("migration of the passwords of an older \"Subscr.cfg\" into the secret store (file)",
                             "records", step, sizes)
             ? 0
             : 1;
}
