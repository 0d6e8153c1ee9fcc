// Printing in the windowed program: the main window's "Stampa" (the rows selected in
// the list, one page each, or the filter or review chosen in the tree after "Stampa
// Filtro") and "Imposta pagina...", and the program's review printer, which also
// prints after a download run.
#pragma once
#include <memory>

#include "export/print_loop.h"
#include "export/ui/print_windows.h"

namespace cv {

class ArticleMailView;
class CMainFrame;

// Creates the program's review printer and lets a run's follow-up print through it;
// Remove takes both away again (before the windows go).
void InstallProgramPrinting();
void RemoveProgramPrinting();

class FramePrint : public RowPrintPorts {
 public:
  // `articles`: the frame's selection as the send command sees it (rows or tree).
  FramePrint(CMainFrame& frame, ArticleMailView& articles);
  ~FramePrint() override;
  // Binds "Stampa" and "Imposta pagina..." to the frame.
  void Install();
  // The frame is going: the commands do nothing from now on.
  void Detach() { attached_ = false; }

  // RowPrintPorts
  bool PrinterAvailable() override;
  void NoPrinterMessage() override;
  std::vector<int> SelectedRows() override;
  std::optional<RowPage> BuildRowPage(int row, bool highlight, int number) override;
  void ShowCategoryWindow(bool show) override;
  void PrintFailed(const std::string& message) override;

 private:
  void OnFilePrint();

  CMainFrame& frame_;
  ArticleMailView& articles_;
  bool attached_ = true;
  WxPrintTimers timers_;
  WebPageBrowser view_;
  CBrowser browser_;
  CPrinting progress_;
  RowPrint rows_;
};

}  // namespace cv
