// The registry helpers every part of the program reads and writes its settings with,
// over the settings store that stands for the registry. Each call does its one
// operation on the store and keeps nothing; a missing key or value means the value's
// default. Keys are backslash paths such as "SOFTWARE\Clipvane\SMTP".
#pragma once
#include <cstdint>
#include <string>

#include "platform/settings_store.h"

namespace cv {

// The product key of the current user.
inline constexpr const char* kProductKey = "SOFTWARE\\Clipvane";

// The value as text whatever its type, up to its first zero byte (a DWORD gives its
// four bytes up to the first zero byte). Empty when the key or value is missing or
// the value does not fit a 4096-byte buffer with its terminating zero.
std::string ReadRegistryString(RegRoot root, const std::string& key, const std::string& name);

// A DWORD value; `defaultValue` when the key or the value is missing, and also for a
// value of another type (the program stores every number it reads this way as a DWORD).
uint32_t ReadRegistryDword(RegRoot root, const std::string& key, const std::string& name,
                           uint32_t defaultValue);

// Deletes a value of the current user's `key`; true when the key exists, whether or
// not the value did.
bool DeleteRegistryValue(const std::string& key, const std::string& name);

// Create the key when needed and write the value; true when it was written. A text
// ends at its first zero byte, as a registry string does.
bool WriteRegistryString(RegRoot root, const std::string& key, const std::string& name,
                         const std::string& text);
bool WriteRegistryDword(RegRoot root, const std::string& key, const std::string& name, uint32_t value);

}  // namespace cv
