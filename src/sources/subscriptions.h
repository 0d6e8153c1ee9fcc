// Subscription credentials of the sources and the set of sources whose subscription
// the central service supplies.
//
// "Subscr.cfg" in the data folder keeps its three-line records (source id, scrambled
// user name, scrambled password; lines end in CR LF) in catalogue order. Passwords live in the platform's
// secret store under "SOFTWARE\Clipvane\Subscr\<id>"; the file's password line is
// written empty. A file of an older version that still holds a scrambled password is
// read as before, the password moves into the secret store and the file is written
// again without it. The scrambling key is the setting "subscrKey" (20 characters; the
// built-in value when missing), so files of every installation keep reading.
//
// The service-supplied set is a snapshot like the catalogue: it is replaced whole, and
// only after a refresh from the central service succeeded.
#pragma once
#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace cv {

inline constexpr const char* kSubscriptionsFileName = "Subscr.cfg";
// The file format holds at most this many bytes of a user name or password; longer
// values are cut when written (the credentials dialog refuses them first).
inline constexpr size_t kMaxCredentialLength = 511;

// The key in force: the setting "subscrKey", or the built-in one.
std::string SubscriptionKey();

// Two characters per byte: byte XOR key as a signed value, its high half as "0".."7"
// or "(".."/" (negative values), its low half as a lower-case hex digit.
std::string ScrambleCredential(std::string_view text, std::string_view key);
// The reverse; a last single character of an odd-length text is ignored.
std::string UnscrambleCredential(std::string_view scrambled, std::string_view key);

// Name of a source's password in the secret store.
std::string SubscriptionSecretName(int paperId);

class ServiceSupplied {
 public:
  using Set = std::set<int>;
  // Never null.
  static std::shared_ptr<const Set> Current();
  static bool Contains(int paperId);
  static void Install(Set ids);
  // Adds the ids kept in the settings ("ncp" and "icp0".."icp<ncp-1>") to the set.
  static void AddFromSettings();
};

// Address of the service page listing the supplied subscriptions of user `userId`.
std::string ManagedSubscriptionsUrl(int userId);

// Asks the central service for the sources whose subscription it supplies to user
// `userId` and, when the reply was read, replaces the set and its copy in the settings.
// 1 on success; -1 when the page could not be fetched or was not a list (the set and
// the settings stay as they were); 0 when an exception ended the exchange.
int LoadManagedSubscriptions(int userId);

}  // namespace cv
