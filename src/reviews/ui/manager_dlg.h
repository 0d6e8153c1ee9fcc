// The review and filter manager ("Gestione Rassegne" / "Gestione Filtri"): the list of
// every review or filter with New, Properties, Delete, Send, Export and Import, and in
// review mode the check boxes and "Attiva tutte" / "Disattiva tutte". What it decides
// is in reviews/manager_model.h; what it does beyond the reviews (the main window's
// commands, the tree, the mail) reaches it through ManagerHost from the program.
#pragma once
#include <wx/dialog.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "reviews/manager_model.h"
#include "platform/ui/window_ids.h"

class wxButton;
class wxListCtrl;
class wxListEvent;

namespace cv {

// A file of a mailing: its path and the name the recipient sees.
struct ManagedMailFile {
  std::string path;
  std::string name;
};

// The main window's side of the manager. Every member may be empty.
struct ManagerHost {
  std::function<void()> create;                  // new review or filter, with its sheet
  std::function<void(int32_t id)> edit;          // its sheet
  std::function<bool(int32_t id)> remove;        // deleted without asking; true when done
  std::function<void(bool starting)> deleting;   // around the deletion of reviews (the tree)
  std::function<void(int32_t id, bool enabled)> switched;  // a review switched on or off
  std::function<void()> reviewsChanged;          // reviews were imported
  std::function<std::string(int32_t id)> categoryName;
  // The mail dialog with the files attached; the files go when it returns.
  std::function<void(const std::vector<ManagedMailFile>& files)> send;
};

class CManagerDlg : public wxDialog {
 public:
  enum { kIdList = 1000, kIdProperties = 1080, kIdDelete = 1016, kIdSend = 1083, kIdExport = 1082, kIdImport = 1081,
         kIdNew = 1077, kIdEnableAll = ControlId(5148), kIdDisableAll = 1017 };
  CManagerDlg(wxWindow* parent, int mode, ManagerHost host);
  ~CManagerDlg() override;
  static constexpr const char* kPlacementName = "ClipvaneManager";

  // Empties the list and fills it again for the mode.
  void FillList();
  // The review or filter in the file, imported; its id, 0 when nothing was imported.
  int32_t ImportFile(const std::string& path);

  void OnProperties();
  void OnDelete();
  void OnExport();
  void OnImport();
  void OnSend();
  void OnSwitchAll(bool enabled);
  // The id of a row.
  int32_t IdOf(long row) const;
  int Mode() const { return mode_; }

  wxListCtrl* list = nullptr;
  // The file dialogs and messages; tests replace them.
  std::function<std::optional<std::string>(const std::string& suggested)> chooseSavePath;
  std::function<std::vector<std::string>()> chooseOpenPaths;
  std::function<void(const std::string& text)> notify;

 private:
  std::vector<long> SelectedRows() const;
  // The column of the rows' names: a review's title, a filter's name.
  int NameColumn() const;
  void UpdateButtons();
  void OnChecked(wxListEvent& e, bool ticked);
  std::string Message(int id, const std::string& path) const;

  int mode_;
  ManagerHost host_;
  std::vector<ManagerRow> rows_;
  bool refilling_ = false;
};

}  // namespace cv
