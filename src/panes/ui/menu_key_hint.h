// The key a menu item's command answers to, shown beside its text as a hint only. The
// toolkit makes a key written after a tab in an item's text an accelerator of the
// whole window, which would take the key from every control: the Delete key of a
// deletion would no longer delete a character in a text field. The hint is put on
// the item's label instead, where it shows without acting.
#pragma once

class wxMenuItem;

namespace cv {

// Shows the Delete key ("Canc" on an Italian desktop) beside the item's text.
void ShowDeleteKeyHint(wxMenuItem* item);
// The key the item's label shows as its hint (a GDK key value), 0 for none; for tests.
unsigned ShownKeyHint(wxMenuItem* item);

}  // namespace cv
