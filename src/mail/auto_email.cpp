/*
 * Reads, writes and removes the numbered registry values behind the automatic e-mail entries, and
 * holds the editable copy that the list window works on. Loading and deleting share one rule,
 * counting up from 0 until a bare "Filter%d" reads empty, so saving clears the old run before it
 * writes the new one. The model takes over a loaded list, sorts it once, and keeps the check boxes
 * in a second vector that must match the entries index for index. Edits stay in memory until Ok
 * copies the checks into the entries and saves them.
 */
#include "mail/auto_email.h"

#include <algorithm>
#include <cstdlib>

#include "mail/mail_message.h"
#include "reviews/query_cache.h"
#include "store/registry.h"

namespace cv {
namespace {

constexpr RegRoot kUser = RegRoot::CurrentUser;
// The companions of "Filter%d", in the order the loader reads them.
constexpr const char* kSuffixes[] = {"_enabled", "_queryid", "_email", "_subject", "_body",   "_index",
                                     "_date",    "_highlight", "_mhtml", "_pdf",     "_insert", "_index_in_body"};

std::string EntryName(size_t n) { return "Filter" + std::to_string(n); }

bool Dword(const std::string& name) { return ReadRegistryDword(kUser, kAutomationKey, name, 0) != 0; }

std::string Text(const std::string& name) { return ReadRegistryString(kUser, kAutomationKey, name); }

}  // namespace

std::unique_ptr<AutoEmailList> LoadAutoEmails() {
  std::unique_ptr<AutoEmailList> list;
  for (size_t n = 0;; ++n) {
    const std::string base = EntryName(n);
    const std::string filter = Text(base);
    // Filter id 0 is stored as the text "0", which is not empty, so such an entry does not end the
    // walk.
    if (filter.empty()) break;
    CAutoEmail e;
    e.filterId = std::atoi(filter.c_str());
    e.enabled = Dword(base + "_enabled");
    e.reviewId = static_cast<int>(ReadRegistryDword(kUser, kAutomationKey, base + "_queryid", 0));
    e.recipients = Text(base + "_email");
    e.subject = Text(base + "_subject");
    e.text = Text(base + "_body");
    e.indexOnly = Dword(base + "_index");
    e.articleDates = Dword(base + "_date");
    e.highlight = Dword(base + "_highlight");
    e.mhtml = Dword(base + "_mhtml");
    e.pdf = Dword(base + "_pdf");
    e.indexTemplate = Text(base + "_insert");
    e.indexInBody = Dword(base + "_index_in_body");
    if (e.recipients.find('@') == std::string::npos) e.enabled = false;
    // The list is made at the first entry, so with nothing stored the result is a null pointer,
    // not an empty list.
    if (!list) list = std::make_unique<AutoEmailList>();
    list->push_back(std::move(e));
  }
  return list;
}

void DeleteAutoEmailValues() {
  for (size_t n = 0;; ++n) {
    const std::string base = EntryName(n);
    // The bare value is tested before it is deleted, since it alone tells whether entry n exists.
    if (Text(base).empty()) break;
    DeleteRegistryValue(kAutomationKey, base);
    for (const char* suffix : kSuffixes) DeleteRegistryValue(kAutomationKey, base + suffix);
  }
}

void SaveAutoEmails(const AutoEmailList* list) {
  // Clearing first matters when the list has shrunk: with five entries stored and three saved,
  // "Filter3" and "Filter4" would otherwise still follow "Filter2" and be loaded again.
  DeleteAutoEmailValues();
  if (!list) return;
  for (size_t i = 0; i < list->size(); ++i) {
    const CAutoEmail& e = (*list)[i];
    const std::string base = EntryName(i);
    auto dword = [&](const char* suffix, uint32_t v) { WriteRegistryDword(kUser, kAutomationKey, base + suffix, v); };
    auto text = [&](const char* suffix, const std::string& v) {
      WriteRegistryString(kUser, kAutomationKey, base + suffix, v);
    };
    // The empty suffix writes the bare "Filter%d" itself, as text, because the loader and the
    // deleter read it as a string.
    text("", std::to_string(e.filterId));
    dword("_enabled", e.enabled);
    dword("_queryid", static_cast<uint32_t>(e.reviewId));
    text("_email", e.recipients);
    text("_subject", e.subject);
    text("_body", e.text);
    dword("_index", e.indexOnly);
    dword("_date", e.articleDates);
    dword("_highlight", e.highlight);
    dword("_mhtml", e.mhtml);
    dword("_pdf", e.pdf);
    text("_insert", e.indexTemplate);
    dword("_index_in_body", e.indexInBody);
  }
}

void FreeAutoEmails(std::unique_ptr<AutoEmailList>& list) { list.reset(); }

MailAutomationModel::MailAutomationModel(bool editingMode, std::unique_ptr<AutoEmailList> entries,
                                         FilterName filterName)
    : editingMode_(editingMode), filterName_(std::move(filterName)) {
  if (entries) entries_ = std::move(*entries);
  std::vector<std::pair<std::string, CAutoEmail>> named;
  // Each name is looked up once here, so the sort compares ready texts. The entries are moved out,
  // which is why entries_ is cleared and refilled below.
  for (CAutoEmail& e : entries_) named.emplace_back(filterName_(e.filterId).value_or(""), std::move(e));
  // Stable, so entries with equal names, such as two reviews of one filter, keep their stored
  // order.
  std::stable_sort(named.begin(), named.end(),
                   [](const auto& a, const auto& b) { return CompareTitles(a.first, b.first) < 0; });
  entries_.clear();
  for (auto& [name, e] : named) entries_.push_back(std::move(e));
  // Filled only after the sort, so that check i belongs to entry i.
  for (const CAutoEmail& e : entries_) checked_.push_back(e.enabled);
}

std::string MailAutomationModel::FilterText(size_t row) const {
  return filterName_(entries_[row].filterId).value_or("");
}

void MailAutomationModel::CheckAll(bool on) { std::fill(checked_.begin(), checked_.end(), on); }

void MailAutomationModel::FillEditorForNew(CMailDlg& editor) const {
  editor.entryEditing = true;
  editor.filterId = 0;
  editor.reviewId = 0;
}

// Appends a default entry together with its check, then lets UpdateFromEditor fill it. The new row
// stays last; the list is not sorted again.
size_t MailAutomationModel::AddFromEditor(const CMailDlg& editor) {
  CAutoEmail e;
  e.enabled = true;
  entries_.push_back(e);
  checked_.push_back(true);
  UpdateFromEditor(entries_.size() - 1, editor);
  return entries_.size() - 1;
}

void MailAutomationModel::FillEditor(size_t row, CMailDlg& editor) const {
  const CAutoEmail& e = entries_[row];
  editor.entryEditing = true;
  editor.filterId = e.filterId;
  editor.reviewId = e.reviewId;
  editor.recipients = e.recipients;
  editor.subject = e.subject;
  editor.text = e.text;
  editor.indexOnly = e.indexOnly;
  editor.articleDates = e.articleDates;
  editor.mhtml = e.mhtml;
  editor.pdf = e.pdf;
  // The editor holds the opposite sense of the entry's flag; UpdateFromEditor turns it back.
  editor.noHighlight = !e.highlight;
  editor.templatePath = e.indexTemplate;
  editor.editorIndexInBody = e.indexInBody;
}

// Leaves enabled and the row's check as they are, since the editor does not carry them.
void MailAutomationModel::UpdateFromEditor(size_t row, const CMailDlg& editor) {
  CAutoEmail& e = entries_[row];
  e.filterId = editor.filterId;
  e.reviewId = editor.reviewId;
  e.recipients = editor.recipients;
  e.subject = editor.subject;
  e.text = editor.text;
  e.indexOnly = editor.indexOnly;
  e.articleDates = editor.articleDates;
  e.mhtml = editor.mhtml;
  e.pdf = editor.pdf;
  e.highlight = !editor.noHighlight;
  e.indexTemplate = editor.templatePath;
  e.indexInBody = editor.editorIndexInBody;
}

// Both vectors lose the same index, or later checks would belong to the wrong entries. The row
// must be below Rows().
void MailAutomationModel::Delete(size_t row) {
  entries_.erase(entries_.begin() + static_cast<long>(row));
  checked_.erase(checked_.begin() + static_cast<long>(row));
}

void MailAutomationModel::Ok() {
  for (size_t i = 0; i < entries_.size(); ++i) entries_[i].enabled = checked_[i];
  SaveAutoEmails(&entries_);
}

}  // namespace cv
