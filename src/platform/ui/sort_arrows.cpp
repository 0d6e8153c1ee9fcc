#include "platform/ui/sort_arrows.h"

#include <wx/listctrl.h>

namespace cv {

// The drawn list's "ascending" arrow points up, so an ascending sort shows the other.
void ShowSortArrow(wxListCtrl* list, int column, bool ascending) { list->ShowSortIndicator(column, !ascending); }

bool SortArrowAscending(const wxListCtrl* list) { return !list->IsAscendingSortIndicator(); }

}  // namespace cv
