// A table of separated values: named columns, a current row filled cell by cell and
// committed as one line, and the whole text with the header line. Separator ";" and
// quote '"' unless the caller chooses others.
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace cv {

class CCsvTable {
 public:
  explicit CCsvTable(char separator = ';', char quote = '"') : separator_(separator), quote_(quote) {}

  void AddColumn(const std::string& name) { columns_.push_back(name); }
  // A text cell of the current row. A text that a spreadsheet would take for a formula
  // (it begins with "=", "+", "-" or "@") is kept as text by a leading apostrophe.
  void SetCell(const std::string& column, std::string_view value);
  // A number or date cell: written as it stands.
  void SetValueCell(const std::string& column, std::string_view value);

  // CR and LF become blanks, runs of blanks one blank; a value holding the separator or
  // the quote is enclosed in quotes with its quotes doubled.
  std::string QuoteCell(std::string_view value) const;
  // Appends the current row as a line (a separator before every column but the first,
  // a missing cell empty) and empties the current row.
  void CommitRow();
  // The column names joined by the separator, a line feed, then every row and a line
  // feed after each.
  std::string GetText() const;
  size_t RowCount() const { return rows_.size(); }

 private:
  std::vector<std::string> columns_;
  std::vector<std::string> rows_;
  std::map<std::string, std::string> current_;
  char separator_;
  char quote_;
};

}  // namespace cv
