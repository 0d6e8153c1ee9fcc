// The floating category list: a small tool window beside the main window listing
// "Nessuna", "Non pertinente", "Non recuperato" and then the user's categories, each
// in its colour. A click on a category gives it to the selected articles; closing the
// window only hides it. It travels with the main window (the frame moves it).
#pragma once
#include <wx/listctrl.h>
#include <wx/minifram.h>

#include <cstdint>
#include <functional>

namespace cv {

class CFloatCategory : public wxMiniFrame {
 public:
  struct Hooks {
    // A category was clicked: give it to the selected articles.
    std::function<void(int32_t category)> setCategory;
    // A click without a row: the keyboard focus goes to the article list.
    std::function<void()> focusList;
    // The user closed the window (it is hidden, no longer wanted).
    std::function<void()> closed;
  };
  static constexpr int kListId = 528;

  CFloatCategory(wxWindow* owner, const wxRect& place, Hooks hooks);

  // Lists the categories again from the program's table.
  void Fill();
  // Rebuilds the list's font from the panes' face and size.
  void UpdateFont();
  wxListCtrl* List() const { return list_; }
  // The window's width in which every category's name shows whole in the list's font
  // (with the list's margins, a scroll bar and the window's frame).
  int WidthForNames() const;
  int32_t CategoryAt(long row) const;
  // What a click on a row does (also for tests).
  void ClickRow(long row);

 private:
  void OnSize(wxSizeEvent& event);
  void FitColumn();

  wxListCtrl* list_ = nullptr;
  Hooks hooks_;
};

}  // namespace cv
