// A catalogue of sources with the given login types, and a secret store that keeps
// nothing, for the tests of the subscription manager (headless and under Xvfb).
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "platform/secret_store.h"
#include "sources/paper_data.h"

namespace cv::test {

struct FixtureSource {
  int id;
  std::string name;
  int loginType;
  std::string site = "http://giornale.example";
};

// One country; the sources in the given order; no sections.
inline std::shared_ptr<CPaperData> LoginCatalogue(const std::vector<FixtureSource>& sources) {
  std::string text = "1\r\n-\r\n-\r\n1\r\n1\t0\t0\tItalia\r\n" + std::to_string(sources.size()) + "\r\n";
  for (const FixtureSource& s : sources)
    text += std::to_string(s.id) + "\t1\t" + s.name + "\t" + s.site + "\t1\t" + std::to_string(s.loginType) +
            "\thttp://login.example/\t0\r\n";
  text += "0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n";
  auto data = std::make_shared<CPaperData>();
  data->ParseCatalogue(text);
  return data;
}

// A secret store that cannot keep anything (no keyring, a locked one).
class RefusingSecretStore : public SecretStore {
 public:
  bool Store(const std::string&, const std::string&) override { return false; }
  std::optional<std::string> Retrieve(const std::string&) override { return std::nullopt; }
  bool Delete(const std::string&) override { return false; }
  std::string BackendName() const override { return "refusing"; }
};

// The store the tests of this executable use (test_main_env.cpp).
inline void RestoreTestSecretStore() {
  SecretStore::SetDefault(MakeFileSecretStore(PrivateTempFolder() + "sources_tests/secrets"));
}

}  // namespace cv::test
