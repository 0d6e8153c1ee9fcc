// Rows a screen reader can read in the lists and trees that the toolkit draws itself.
// On GTK the list control (wxListCtrl) and the tree control (wxTreeCtrl) are drawn row
// by row by the toolkit, not made of GTK's own widgets, so a screen reader finds a
// scroll pane with nothing in it: no row, no name, no selection.
//
// ExposeRows gives such a control an accessible that lists its rows as the user sees
// them: a list's items, a tree's rows in the branches that are open, each named by its
// text (a list row by its columns' texts), with its states (selected, the row with the
// keyboard's focus, ticked in a list with check boxes, open or closed in a tree), its
// place on the screen and, in a tree, its level. The selection can be read and changed
// as GTK's own lists allow. What changes is told as it happens: rows added and
// removed, the selection, the row with the focus (the screen reader then says it, as
// it says a row of GTK's own lists).
//
// The accessible is a child widget of the control's drawing area that draws nothing
// and takes no input. It reads the control afresh at every question, and never after
// the control is gone (it then answers as a thing that is gone); a tree's rows are
// let go of as soon as the control says they are deleted. Nothing is read or told
// while no screen reader asks: the accessible is made on the first question.
#pragma once

class wxListCtrl;
class wxWindow;

namespace cv {

// Exposes the rows of `window` when it is a list or tree control that the toolkit
// draws itself; once per control; nothing for other windows.
void ExposeRows(wxWindow* window);

// The window in which a list control that the toolkit draws itself draws its rows and
// takes their clicks (its column header is another window); null when it has none.
wxWindow* ListRowsWindow(wxListCtrl* list);

}  // namespace cv
