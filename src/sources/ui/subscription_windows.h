// The subscription manager and its credentials dialog.
// - CSubscriptionManager: the sources that need the user's subscription and matter to
//   the user (a review uses them, or credentials are stored), with the user name and a
//   masked password; "Proprietà..." or a double click edits a row's credentials, which
//   are saved at once.
// - CNamePwdDlg: user name and password of one source, or, for a subscription the
//   central service supplies, only the text saying so; the source's site as a link.
#pragma once
#include <wx/dialog.h>

#include <vector>

#include "sources/subscription_list.h"
#include "platform/ui/window_ids.h"

class wxListCtrl;
class wxTextCtrl;

namespace cv {

class CNamePwdDlg : public wxDialog {
 public:
  enum { kIdPassword = 1083, kIdUserName = 1084, kIdSourceName = 1085, kIdLink = 1086, kIdServiceText = ControlId(5166),
         kIdUserLabel = ControlId(5167), kIdPasswordLabel = ControlId(5168) };
  CNamePwdDlg(wxWindow* parent, CredentialsForm form);
  // The values as they are now: user name trimmed, password as typed.
  CredentialsForm Form() const;
  // OK's check; true when the dialog may end.
  bool CheckOk();

 private:
  CredentialsForm form_;
  wxTextCtrl* userName_ = nullptr;
  wxTextCtrl* password_ = nullptr;
};

class CSubscriptionManager : public wxDialog {
 public:
  enum { kIdList = 1058, kIdProperties = 630 };
  explicit CSubscriptionManager(wxWindow* parent);
  // Lists the rows again; `select` (a row index, -1 none) is selected and shown.
  void FillList(int select);
  // Edits the selected row's credentials in CNamePwdDlg and saves them.
  void EditCredentials();
  wxListCtrl* List() const { return list_; }
  const std::vector<SubscriptionRow>& Rows() const { return rows_; }

 private:
  void SelectRow(int row);
  void UpdateButtons();
  std::vector<SubscriptionRow> rows_;  // in the list's order
  wxListCtrl* list_ = nullptr;
};

}  // namespace cv
