// The main window's document export commands: "Esporta PDF...", "Esporta MHTML..."
// and "Esporta WinHelp..." ask for the file, export the selected filter (or its one
// review) with the wait window open, and show one message for any failure.
#pragma once
#include "export/ui/export_commands.h"
#include "panes/pane_node.h"

class wxWindow;

namespace cv {

void RunExportPdf(wxWindow* parent, const NodeRef& node, const WithCategoriesHidden& hidden);
void RunExportMhtml(wxWindow* parent, const NodeRef& node, const WithCategoriesHidden& hidden);
void RunExportChm(wxWindow* parent, const NodeRef& node, const WithCategoriesHidden& hidden);

}  // namespace cv
