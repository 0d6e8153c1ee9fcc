// The publishing windows: the day and folder question of the publish command
// (CChooseDateDlg, "Data di pubblicazione"), the progress window of a running
// publication (CPublishingDlg, "Pubblica") and the list of publication entries
// (CPublishMg, "Pubblicazione rassegne") with its filter picker placed over the
// clicked cell. What they decide is the core's (mail/auto_publish.h,
// mail/publish_engine.h); the windows only move values.
#pragma once
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mail/auto_publish.h"
#include "mail/publish_engine.h"
#include "platform/ui/date_field.h"

class wxActivityIndicator;
class wxButton;

namespace cv {

class CComboBoxFolder;

// Template 331.
class CChooseDateDlg : public wxDialog {
 public:
  // `folders`: the publication folders after "Standard".
  CChooseDateDlg(wxWindow* parent, const std::vector<std::string>& folders);

  CDateField* DatePicker() const { return datePicker_; }
  wxComboBox* Folders() const { return folders_; }
  wxCheckBox* Keep() const { return keep_; }

  // Filled by OK.
  std::string folder;
  int64_t date = 0;  // local noon of the chosen day
  bool keep = false;

 private:
  void OnOk(wxCommandEvent&);

  CDateField* datePicker_;
  wxComboBox* folders_;
  wxCheckBox* keep_;
};

// The folders the date question lists: those of the service (or the web folder) when
// a central-server address is set, else none. Nothing when the service could not be
// asked and the user gave up ("Annulla" on the connection notice, or the service
// refused): the command then ends there.
std::optional<std::vector<std::string>> ChooseDateFolders();

// The progress of a run as the worker reports it: every call is carried over to the
// window's thread, and calls after the window has gone are dropped.
class PublishProgressRelay : public PublishProgress {
 public:
  void SetRange(int total) override;
  void Advance() override;
  void Done() override;
  void Attach(class CPublishingDlg* dialog);
  void Detach();

 private:
  std::mutex mutex_;
  class CPublishingDlg* dialog_ = nullptr;
};

// Template 2036.
class CPublishingDlg : public wxDialog {
 public:
  explicit CPublishingDlg(wxWindow* parent);
  ~CPublishingDlg() override;

  // What the run reports to; lives as long as the window.
  PublishProgress& Progress() { return *relay_; }
  wxGauge* Gauge() const { return gauge_; }
  bool Finished() const { return finished_; }

  void OnRange(int total);
  void OnAdvance();
  // The run has ended: the window closes with 0.
  void OnPublishDone();

 private:
  void OnCancel(wxCommandEvent&);

  std::shared_ptr<PublishProgressRelay> relay_;
  wxGauge* gauge_;
  wxActivityIndicator* animation_;
  int position_ = 0;
  bool finished_ = false;
};

// Template 2054 over its model.
class CPublishMg : public wxDialog {
 public:
  CPublishMg(wxWindow* parent, PublishListModel& model);

  wxListCtrl* List() const { return list_; }
  CComboBoxFolder* Picker() const { return picker_; }
  // A click on a cell: from row 0 and column 1 the picker covers the cell.
  void BeginCellEdit(long row, int column);
  // The edit ends: the row takes the picked filter or review.
  void EndCellEdit();
  bool Editing() const { return editRow_ >= 0; }

 private:
  void Fill();
  void OnLeftDown(wxMouseEvent&);
  void OnOk(wxCommandEvent&);

  PublishListModel& model_;
  wxListCtrl* list_;
  CComboBoxFolder* picker_;
  long editRow_ = -1;
};

// The options' "Dettagli..." of publishing: the list, stored on OK. Not shown when the
// publication folders could not be asked for: a list of "Standard" alone would drop
// the stored entries of every other folder at its OK.
void EditPublications(wxWindow* parent);

// One publication, run on a worker thread (PublishReview over the running settings).
using PublishFunction = std::function<void(const PublishParams&)>;

// Runs one publication behind its progress window and waits for its end.
void RunPublicationWithProgress(wxWindow* parent, PublishParams params, const PublishFunction& publish);

// The publish command: the day and folder question, then the filter (or the review
// under it) behind the progress window. Holds the network's busy flag for its run and
// does nothing while another job holds it. False when nothing was published.
bool PublishCommand(wxWindow* parent, int filterId, bool reviewGiven, int reviewId, const PublishFunction& publish,
                    const std::vector<std::string>& folders);

// Multiple publishing: the list of entries, then every enabled entry one after the
// other; the stored list is put back as it was before. False when the list was cancelled.
bool MultiplePublishCommand(wxWindow* parent, const PublishFunction& publish, const std::vector<std::string>& folders);

}  // namespace cv
