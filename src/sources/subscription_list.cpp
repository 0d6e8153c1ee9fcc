#include "sources/subscription_list.h"

#include <algorithm>

#include "reviews/query_cache.h"
#include "sources/subscriptions.h"
#include "sources/text_util.h"

#ifndef CV_SERVICE_PAPER_DOMAIN
#define CV_SERVICE_PAPER_DOMAIN ""
#endif

namespace cv {

std::vector<SubscriptionRow> SubscriptionRows(const CPaperData& catalogue, const std::set<int>& usedByReviews,
                                              const std::set<int>& serviceSupplied) {
  std::vector<SubscriptionRow> rows;
  for (const CPaperData::CPaper& p : catalogue.Papers()) {
    if (!LoginNeedsSubscription(p.loginType)) continue;
    if (!usedByReviews.count(p.id) && !p.subscribed) continue;
    SubscriptionRow row;
    row.id = p.id;
    row.name = p.name;
    if (serviceSupplied.count(p.id)) {
      row.userName = kServiceUserName;
      row.password = kMaskedPassword;
    } else if (p.subscribed) {
      row.userName = p.userName;
      if (!p.password.empty()) row.password = kMaskedPassword;
    }
    rows.push_back(std::move(row));
  }
  std::stable_sort(rows.begin(), rows.end(), [](const SubscriptionRow& a, const SubscriptionRow& b) {
    return CompareTitles(a.name, b.name) < 0;
  });
  return rows;
}

std::string ServicePaperDomain() { return CV_SERVICE_PAPER_DOMAIN; }

bool IsServiceSuppliedSource(const CPaperData::CPaper& paper, const std::set<int>& serviceSupplied,
                             const std::string& domain) {
  if (serviceSupplied.count(paper.id)) return true;
  return !domain.empty() && paper.siteAddress.find(domain) != std::string::npos;
}

CredentialsForm CredentialsFormFor(const CPaperData::CPaper& paper, bool serviceSupplied) {
  CredentialsForm form;
  form.sourceName = std::string(sources::Trim(paper.name));
  form.siteAddress = std::string(sources::Trim(paper.siteAddress));
  form.serviceSupplied = serviceSupplied;
  if (serviceSupplied) {
    form.userName = kServiceUserName;
    form.password = kServicePasswordShown;
  } else {
    form.userName = std::string(sources::Trim(paper.userName));
    form.password = paper.password;
  }
  return form;
}

int CheckCredentialLengths(const std::string& userName, const std::string& password) {
  return userName.size() > kMaxCredentialLength || password.size() > kMaxCredentialLength ? kTextCredentialTooLong
                                                                                          : 0;
}

CredentialsSaved SaveCredentials(int paperId, const std::string& userName, const std::string& password,
                                 const std::string& folder) {
  std::shared_ptr<CPaperData> copy = PaperCatalogue::EditableCopy();
  CPaperData::CPaper* paper = copy->FindPaper(paperId);
  if (!paper || CheckCredentialLengths(userName, password) != 0) return CredentialsSaved::kNothing;
  if (!userName.empty()) {
    paper->subscribed = 1;
    paper->userName = userName;
    paper->password = password;
  } else {
    paper->subscribed = 0;
    paper->userName.clear();
    paper->password.clear();
  }
  std::vector<int> notKept;
  const bool saved = copy->SaveSubscriptionsTo(folder, &notKept);
  PaperCatalogue::Install(std::move(copy));
  if (saved) return CredentialsSaved::kSaved;
  return notKept.empty() ? CredentialsSaved::kFailed : CredentialsSaved::kPasswordNotKept;
}

}  // namespace cv
