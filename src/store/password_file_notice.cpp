#include "store/password_file_notice.h"

#include "platform/secret_store.h"
#include "platform/string_table.h"
#include "store/registry.h"

namespace cv {
namespace {

// "...la password \xe8 conservata nel file %s...": the first password kept in the file.
constexpr int kTextSecretFile = 5301;
constexpr char kSecretNoticeSetting[] = "secretFileNotice";

}  // namespace

PasswordFileNotice::PasswordFileNotice() : before_(SecretsWrittenToFile().count) {}

std::string PasswordFileNotice::Take() {
  const SecretFileWrites written = SecretsWrittenToFile();
  if (written.count <= before_ || ReadRegistryDword(RegRoot::CurrentUser, kProductKey, kSecretNoticeSetting, 0) != 0)
    return {};
  WriteRegistryDword(RegRoot::CurrentUser, kProductKey, kSecretNoticeSetting, 1);
  return LoadResStringWith(kTextSecretFile, {written.path});
}

}  // namespace cv
