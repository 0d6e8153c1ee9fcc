// One direction of the sort arrow for one order in every list of the program. GTK's
// own lists (the article list) point a column's arrow down for an ascending sort; the
// list control that the toolkit draws itself (the sheet's Fonti, the source manager)
// points it up for what it calls ascending. These lists show and read their arrow here,
// so that it points as GTK's do for the same order.
#pragma once

class wxListCtrl;

namespace cv {

// The arrow on `column` for a sort in that order.
void ShowSortArrow(wxListCtrl* list, int column, bool ascending);
// Whether the arrow shown says ascending.
bool SortArrowAscending(const wxListCtrl* list);

}  // namespace cv
