/*
 * Builds separated-value text row by row. The setters store cells in current_ under their column
 * name, CommitRow turns that map into one finished line in column order, and GetText puts the
 * header line before the stored ones. Columns have to be added before the first CommitRow, since a
 * stored line is not widened later, and a cell whose name matches no column is dropped.
 */
#include "export/csv_table.h"

namespace cv {

void CCsvTable::SetCell(const std::string& column, std::string_view value) {
  std::string cell(value);
  if (!cell.empty() && (cell[0] == '=' || cell[0] == '+' || cell[0] == '-' || cell[0] == '@')) cell.insert(0, 1, '\'');
  current_[column] = std::move(cell);
}

void CCsvTable::SetValueCell(const std::string& column, std::string_view value) { current_[column] = value; }

std::string CCsvTable::QuoteCell(std::string_view value) const {
  std::string cell;
  cell.reserve(value.size());
  for (char c : value) {
    const char d = (c == '\r' || c == '\n') ? ' ' : c;
    // Looks at the output so far, so "a\r\n b" comes out as "a b" with one blank.
    if (d == ' ' && !cell.empty() && cell.back() == ' ') continue;
    cell += d;
  }
  if (cell.find(separator_) == std::string::npos && cell.find(quote_) == std::string::npos) return cell;
  std::string quoted(1, quote_);
  for (char c : cell) {
    if (c == quote_) quoted += quote_;
    quoted += c;
  }
  quoted += quote_;
  return quoted;
}

void CCsvTable::CommitRow() {
  std::string line;
  for (size_t i = 0; i < columns_.size(); ++i) {
    if (i > 0) line += separator_;
    if (auto it = current_.find(columns_[i]); it != current_.end()) line += QuoteCell(it->second);
  }
  rows_.push_back(std::move(line));
  current_.clear();
}

std::string CCsvTable::GetText() const {
  std::string text;
  for (size_t i = 0; i < columns_.size(); ++i) {
    if (i > 0) text += separator_;
    text += columns_[i];
  }
  text += '\n';
  for (const std::string& row : rows_) {
    text += row;
    text += '\n';
  }
  return text;
}

}  // namespace cv
