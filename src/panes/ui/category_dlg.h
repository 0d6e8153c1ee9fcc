// The category editor "Categorie": a name field, the colour combo, the list of
// categories in their colours and the buttons "&Aggiungi", "&Modifica", "&Elimina"
// and "&Chiudi". The rules are the editor model's (classify/category_editor.h); this
// window shows them and passes the user's actions on. The caller hides the floating
// category list around it and saves and reloads the table afterwards.
#pragma once
#include <wx/dialog.h>

#include <functional>
#include <memory>

#include "classify/category_editor.h"
#include "platform/ui/window_ids.h"

class wxButton;
class wxTextCtrl;

namespace cv {

class CComboColorPicker;
class CColorListBox;

class CCategoryDlg : public wxDialog {
 public:
  enum {
    kIdName = 1076,
    kIdColour = ControlId(5040),
    kIdAdd = 1077,
    kIdList = 1000,
    kIdModify = 1078,
    kIdDelete = 1016,
  };
  // Works on `table`; `deleter` removes a category everywhere; `changed` runs after
  // every change (the floating list is filled again).
  CCategoryDlg(wxWindow* parent, CCategoryData& table, CategoryEditorModel::Deleter deleter,
               std::function<void()> changed);
  ~CCategoryDlg() override;

  CategoryEditorModel& Model() { return model_; }
  wxTextCtrl* NameField() const { return name_; }
  CComboColorPicker* ColourCombo() const { return colour_; }
  CColorListBox* List() const { return list_; }
  wxButton* AddButton() const { return add_; }
  wxButton* ModifyButton() const { return modify_; }
  wxButton* DeleteButton() const { return delete_; }

  // What the controls do (also for tests).
  void OnNameChanged();
  void OnSelect(int index);
  void OnAdd();
  void OnModify();
  void OnDelete();

 private:
  void ShowButtons();
  void ShowError(const std::string& error);

  CategoryEditorModel model_;
  wxTextCtrl* name_ = nullptr;
  CComboColorPicker* colour_ = nullptr;
  CColorListBox* list_ = nullptr;
  wxButton *add_ = nullptr, *modify_ = nullptr, *delete_ = nullptr;
  bool filling_ = false;
};

}  // namespace cv
