// What the subscription manager lists and what its credentials dialog shows and keeps,
// without windows: the rows of the sources that need the user's subscription, the
// values the dialog starts from, the length check of its OK and the save.
//
// A password never leaves this layer in clear towards a list: a row carries only the
// mask, and the dialog's password edit hides what it holds.
#pragma once
#include <set>
#include <string>
#include <vector>

#include "sources/paper_data.h"

namespace cv {

enum SubscriptionText : int {
  kTextCredentialTooLong = 61215,
  kTextCredentialsNotSaved = 61216,
  kTextPasswordNotKept = 61217,
};

inline constexpr const char* kMaskedPassword = "*****";
// What the dialog shows of a subscription the central service supplies.
inline constexpr const char* kServiceUserName = "Clipvane";
inline constexpr const char* kServicePasswordShown = "****";

struct SubscriptionRow {
  int id = 0;
  std::string name;
  std::string userName;  // kServiceUserName for a service-supplied source
  std::string password;  // kMaskedPassword when one is stored, else empty; never the password
};

// One row for each source whose login needs the user's credentials (types 1, 2, 4, 5)
// and that a review uses or that has credentials stored, in name order (letter case
// ignored; catalogue order among equal names).
std::vector<SubscriptionRow> SubscriptionRows(const CPaperData& catalogue, const std::set<int>& usedByReviews,
                                              const std::set<int>& serviceSupplied);

// The site domain of the newspaper whose subscription the service supplies to every
// user (the build setting CV_SERVICE_PAPER_DOMAIN; empty: none).
std::string ServicePaperDomain();
// The source's subscription is the service's: its id is in the set, or its site address
// contains `domain` (when not empty).
bool IsServiceSuppliedSource(const CPaperData::CPaper& paper, const std::set<int>& serviceSupplied,
                             const std::string& domain);

// The credentials dialog's values. User name, source name and site address are trimmed
// of white space; the password is kept as typed.
struct CredentialsForm {
  std::string sourceName;
  std::string siteAddress;
  std::string userName;
  std::string password;
  bool serviceSupplied = false;
};
CredentialsForm CredentialsFormFor(const CPaperData::CPaper& paper, bool serviceSupplied);

// 0, or kTextCredentialTooLong when the user name or the password is longer than the
// subscription file and the secret store keep (kMaxCredentialLength).
int CheckCredentialLengths(const std::string& userName, const std::string& password);

enum class CredentialsSaved { kNothing, kSaved, kFailed, kPasswordNotKept };
// Stores the credentials of source `paperId` in a copy of the current catalogue (a
// non-empty user name subscribes, an empty one clears the subscription), writes the
// subscription file of `folder` with the passwords in the secret store, and installs
// the copy. kFailed when the file could not be written; kPasswordNotKept when it was
// but the secret store did not take a password, which is then written nowhere (the
// installed catalogue keeps it for this session); kNothing, changing nothing, when
// the catalogue has no such source or a value is longer than CheckCredentialLengths
// allows.
CredentialsSaved SaveCredentials(int paperId, const std::string& userName, const std::string& password,
                                 const std::string& folder);

}  // namespace cv
