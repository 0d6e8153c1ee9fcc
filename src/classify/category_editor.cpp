// The category editor's rules; see category_editor.h.
#include "classify/category_editor.h"

#include "platform/text_numbers.h"

namespace cv {

// The escapes are single cp1252 bytes for the accented letters. A hex escape takes in all hex
// digits that follow it, so the space after each one has to stay.
const char* const kRefusedCategoryName =
    "Il nome di una categoria non pu\xF2 contenere il carattere \";\" n\xE9 interruzioni di riga.";

CategoryEditorModel::CategoryEditorModel(CCategoryData& table, Deleter deleter, std::function<void()> changed)
    : table_(table), deleter_(std::move(deleter)), changed_(std::move(changed)) {
  for (const CCategoryData::CCategory& c : table_.All()) entries_.push_back({c.id, c.name});
}

void CategoryEditorModel::NameRules() {
  buttons_.add = !name_.empty();
  // The test of selected_ comes before the indexing because it is -1 after a removal.
  buttons_.modify = !name_.empty() && selected_ >= 0 && !entries_[static_cast<size_t>(selected_)].name.empty();
  // Only an exact copy of a listed name is refused; another letter case is a new name.
  for (const Entry& e : entries_)
    if (e.name == name_) buttons_.add = false;
}

void CategoryEditorModel::SetName(const std::string& typed) {
  name_ = std::string(TrimBlanks(typed));
  NameRules();
}

int CategoryEditorModel::Select(int index) {
  if (index < 0 || index >= static_cast<int>(entries_.size())) return 0;
  selected_ = index;
  const Entry& e = entries_[static_cast<size_t>(index)];
  name_ = e.name;
  // Set directly, not through NameRules: add is off because the name is already listed, and modify
  // is on even for an entry with an empty name, until SetName applies the rules again.
  buttons_ = {false, true, true};
  return PaletteIndex(table_.GetColor(e.id));
}

bool CategoryEditorModel::Add(ColorRef colour, std::string& error) {
  if (!buttons_.add) return false;
  if (!IsValidCategoryName(name_)) {
    error = kRefusedCategoryName;
    return false;
  }
  const int32_t id = table_.Add(name_, colour);
  // Ids given by the table start at 1, so 0 can only mean a refusal.
  if (id == 0) {
    error = kRefusedCategoryName;
    return false;
  }
  // Appended last, as the table does, so both keep the same order.
  entries_.push_back({id, name_});
  if (changed_) changed_();
  name_.clear();
  NameRules();
  buttons_.modify = false;
  return true;
}

bool CategoryEditorModel::Modify(ColorRef colour, std::string& error) {
  if (!buttons_.modify || selected_ < 0) return false;
  if (!IsValidCategoryName(name_)) {
    error = kRefusedCategoryName;
    return false;
  }
  Entry& e = entries_[static_cast<size_t>(selected_)];
  if (!table_.Modify(e.id, name_, colour)) {
    error = kRefusedCategoryName;
    return false;
  }
  e.name = name_;
  if (changed_) changed_();
  buttons_.modify = false;
  return true;
}

bool CategoryEditorModel::Remove(std::string& error) {
  if (!buttons_.remove || selected_ < 0) return false;
  const int32_t id = entries_[static_cast<size_t>(selected_)].id;
  // Without a deleter only the table entry goes; articles and classifier are not touched.
  const bool ok = deleter_ ? deleter_(id, &error) : table_.Remove(id);
  // A deletion refused before it began leaves the category listed; one that failed on
  // the way (the articles) has still taken it out of the table.
  bool listed = false;
  for (const CCategoryData::CCategory& c : table_.All()) listed = listed || c.id == id;
  if (listed) return false;
  entries_.erase(entries_.begin() + selected_);
  // Later entries have moved down by one: with ids 5, 7, 9 and index 1 removed, index 1 would now
  // select 9.
  selected_ = -1;
  name_.clear();
  buttons_ = {false, false, false};
  if (changed_) changed_();
  // Can be false with the entry already gone from list and table, `error` then holding what the
  // deleter reported.
  return ok;
}

}  // namespace cv
