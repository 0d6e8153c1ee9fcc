// The category editor without its window: the list of categories it shows, the name
// being typed, which buttons are enabled, and what "&Aggiungi", "&Modifica" and
// "&Elimina" do to the category table. The window (the editor dialog) shows this and
// passes the user's actions on.
//
// Names holding ";", CR or LF are refused with a message: "category.cfg" keeps one
// category per line with ";" between the fields.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "classify/categories.h"

namespace cv {

class CategoryEditorModel {
 public:
  struct Entry {
    int32_t id;
    std::string name;  // cp1252
  };
  struct Buttons {
    bool add = false, modify = false, remove = false;
    bool operator==(const Buttons&) const = default;
  };
  // Removes a category everywhere; false with a message when it could not be done.
  using Deleter = std::function<bool(int32_t id, std::string* error)>;

  // Lists every category of the table in its order, built-ins included; no button is
  // enabled. `changed` runs after every change of the table (the floating list is
  // filled again).
  CategoryEditorModel(CCategoryData& table, Deleter deleter, std::function<void()> changed);

  const std::vector<Entry>& Entries() const { return entries_; }
  int Selected() const { return selected_; }
  const std::string& Name() const { return name_; }
  const Buttons& Enabled() const { return buttons_; }

  // The name field changed: trimmed of blanks, tabs, CR and LF at both ends.
  void SetName(const std::string& typed);
  // A list entry was chosen: the name takes its text; the palette index of the
  // category's colour is given for the colour combo (0 when not one of the 16).
  int Select(int index);
  // The buttons. Each gives false, with a message in `error`, when nothing was done.
  bool Add(ColorRef colour, std::string& error);
  bool Modify(ColorRef colour, std::string& error);
  bool Remove(std::string& error);

 private:
  void NameRules();

  CCategoryData& table_;
  Deleter deleter_;
  std::function<void()> changed_;
  std::vector<Entry> entries_;
  int selected_ = -1;
  std::string name_;
  Buttons buttons_;
};

// The message for a name the table cannot keep.
extern const char* const kRefusedCategoryName;

}  // namespace cv
