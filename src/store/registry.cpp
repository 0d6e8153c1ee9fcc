#include "store/registry.h"

namespace cv {

namespace {
constexpr size_t kStringBuffer = 4096;
}  // namespace

std::string ReadRegistryString(RegRoot root, const std::string& key, const std::string& name) {
  const auto value = SettingsStore::ForRoot(root).Get(key, name);
  if (!value) return "";
  // A string value is stored with its terminating zero: it must fit with it.
  const size_t stored = value->bytes.size() + (value->type == RegType::String ? 1 : 0);
  if (stored > kStringBuffer) return "";
  return value->bytes.substr(0, value->bytes.find('\0'));
}

uint32_t ReadRegistryDword(RegRoot root, const std::string& key, const std::string& name,
                           uint32_t defaultValue) {
  const auto value = SettingsStore::ForRoot(root).Get(key, name);
  if (!value || value->type != RegType::Dword || value->bytes.size() != 4) return defaultValue;
  uint32_t v = 0;
  for (int k = 0; k < 4; ++k) v |= static_cast<uint32_t>(static_cast<unsigned char>(value->bytes[k])) << (8 * k);
  return v;
}

bool DeleteRegistryValue(const std::string& key, const std::string& name) {
  return SettingsStore::ForRoot(RegRoot::CurrentUser).Delete(key, name);
}

bool WriteRegistryString(RegRoot root, const std::string& key, const std::string& name,
                         const std::string& text) {
  return SettingsStore::ForRoot(root).Set(key, name, RegValue::Str(text.substr(0, text.find('\0'))));
}

bool WriteRegistryDword(RegRoot root, const std::string& key, const std::string& name, uint32_t value) {
  return SettingsStore::ForRoot(root).Set(key, name, RegValue::Dword(value));
}

}  // namespace cv
