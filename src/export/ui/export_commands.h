// The main window's CSV export and article archive commands: their file dialogs, the
// wait window while they run and one message for every failure.
#pragma once
#include <functional>
#include <string>

#include "panes/pane_node.h"

class wxWindow;

namespace cv {

class CCBData;

// Runs a dialog with the floating category window hidden.
using WithCategoriesHidden = std::function<void(const std::function<void()>&)>;

// A question for a file: the dialog's title, the proposed name, the filter and whether
// it saves. The commands ask the desktop's file dialog unless another asker is set
// (tests answer it themselves); the answer is the path chosen, "" for Cancel.
struct FileQuestion {
  std::string title;
  std::string name;
  std::string filter;
  bool save = true;
};
using FileAsker = std::function<std::string(const FileQuestion&)>;
// Null: the desktop's file dialog again.
void SetFileAsker(FileAsker asker);

// Asks `question` with the floating category window hidden: the path chosen, "" for
// Cancel.
std::string AskExportPath(wxWindow* parent, const FileQuestion& question, const WithCategoriesHidden& hidden);

// "Esporta Csv...": the articles of the selected filter node (or of its one review).
// Shift held when the command starts puts the whole article text in the abstract column.
void RunExportCsv(wxWindow* parent, const NodeRef& node, const WithCategoriesHidden& hidden);

// "Esporta articoli...": the articles of a filter, review or date node into a ".cva" file.
void RunExportArticles(wxWindow* parent, const NodeRef& node, const WithCategoriesHidden& hidden);

// "Importa articoli...": a ".cva" file into the article table of `database`. True when
// articles were imported (the caller shows them).
bool RunImportArticles(wxWindow* parent, CCBData& database, const WithCategoriesHidden& hidden);

}  // namespace cv
