// The table of separated values: quoting, rows, header, formula-looking text.
#include <gtest/gtest.h>

#include "export/csv_table.h"

namespace cv {
namespace {

TEST(CsvCells, Quoting) {
  const CCsvTable table;
  struct Case {
    const char* in;
    // A separator or a quote puts the cell in quotes, and inner quotes are doubled. Line breaks
    // and runs of blanks shrink to one blank, so they need no quoting.
    const char* out;
  } cases[] = {
      {"plain title", "plain title"},
      {"a; b", "\"a; b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"line one\r\nline  two\n\n end", "line one line two end"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(table.QuoteCell(c.in), c.out) << c.in;
}

TEST(CsvTable, RowsHaveEveryFieldAndFormulaTextIsKeptAsText) {
  CCsvTable table;
  for (const char* c : {"rilevanza", "fonte", "titolo"}) table.AddColumn(c);
  // The first column is not set in this row, so the row starts with an empty cell.
  table.SetCell("fonte", "La Stampa");
  table.SetCell("titolo", "=HYPERLINK(\"x\")");
  table.CommitRow();
  // SetValueCell writes "-5" as it is, while SetCell puts an apostrophe before "-x". The value
  // shows in one row only, since CommitRow starts the next row empty.
  table.SetValueCell("rilevanza", "-5");
  for (const char* risky : {"+1", "-x", "@SUM(A1)"}) {
    table.SetCell("titolo", risky);
    table.CommitRow();
  }
  EXPECT_EQ(table.GetText(),
            "rilevanza;fonte;titolo\n"
            ";La Stampa;\"'=HYPERLINK(\"\"x\"\")\"\n"
            "-5;;'+1\n"
            ";;'-x\n"
            ";;'@SUM(A1)\n");
}

}  // namespace
}  // namespace cv
