// The automatic e-mail entries (CAutoEmail): a filter, or one review of it, to be
// mailed to given recipients with a subject, a text and a format, after a scheduled
// download run or from the multiple-mail command. They are kept under
// "SOFTWARE\Clipvane\Automation" as "Filter%d" (the filter id) with suffixed values,
// numbered from 0 without gaps: the first empty or missing "Filter%d" ends the list.
//
// The list window's decisions (MailAutomationModel) are here too, so that they are
// tested without a display: the rows sorted by filter name, new and edited entries
// from the entry editor, the check boxes, and what OK stores.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cv {

class CMailDlg;

inline constexpr const char* kAutomationKey = "SOFTWARE\\Clipvane\\Automation";

class CAutoEmail {
 public:
  CAutoEmail() = default;
  virtual ~CAutoEmail() = default;

  bool enabled = false;
  int filterId = 0;
  int reviewId = 0;            // 0: the whole filter
  std::string recipients;      // separated by ";"
  std::string subject;         // "#date#" becomes the date at sending
  std::string text;
  bool indexOnly = true;
  bool articleDates = false;
  bool highlight = true;
  bool mhtml = false;
  bool pdf = false;
  std::string indexTemplate;   // a personalised index template, empty for the standard one
  bool indexInBody = false;    // the SMTP transport only
};

using AutoEmailList = std::vector<CAutoEmail>;

// The stored list, or none when no entry is stored. An entry whose recipients are
// empty or hold no "@" is switched off, whatever was stored.
std::unique_ptr<AutoEmailList> LoadAutoEmails();
// Replaces the stored list (none: the stored list is removed); entries are
// renumbered from 0 in the list's order.
void SaveAutoEmails(const AutoEmailList* list);
// Removes "Filter%d" and its twelve companions of every stored entry.
void DeleteAutoEmailValues();
// Frees a list (kept for the callers that hold one in a pointer).
void FreeAutoEmails(std::unique_ptr<AutoEmailList>& list);

// The list window, in editing mode (the options) or send mode (multiple mail).
class MailAutomationModel {
 public:
  using FilterName = std::function<std::optional<std::string>(int filterId)>;

  // Sorts the entries by filter name without regard to case (an unknown filter has an
  // empty name); that order is the list's from then on.
  MailAutomationModel(bool editingMode, std::unique_ptr<AutoEmailList> entries, FilterName filterName);

  bool EditingMode() const { return editingMode_; }
  size_t Rows() const { return entries_.size(); }
  const CAutoEmail& Entry(size_t row) const { return entries_[row]; }
  // The row's three texts: filter name, recipients, subject.
  std::string FilterText(size_t row) const;
  bool Checked(size_t row) const { return checked_[row]; }
  void SetChecked(size_t row, bool on) { checked_[row] = on; }
  void CheckAll(bool on);

  // "&Nuovo": the entry editor opens on a blank message; on OK the new entry
  // (enabled, checked) is appended and its row returned.
  void FillEditorForNew(CMailDlg& editor) const;
  size_t AddFromEditor(const CMailDlg& editor);
  // "&Proprietà": the entry of `row` into the editor, and back on OK.
  void FillEditor(size_t row, CMailDlg& editor) const;
  void UpdateFromEditor(size_t row, const CMailDlg& editor);
  // "&Elimina".
  void Delete(size_t row);

  // OK: each row's check becomes its entry's enabled flag, and the list is stored.
  void Ok();
  const AutoEmailList& Entries() const { return entries_; }

 private:
  bool editingMode_;
  AutoEmailList entries_;
  std::vector<bool> checked_;
  FilterName filterName_;
};

}  // namespace cv
