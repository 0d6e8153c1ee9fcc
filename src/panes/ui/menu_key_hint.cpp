#include "panes/ui/menu_key_hint.h"

#include <gtk/gtk.h>
#include <wx/menuitem.h>

namespace cv {
namespace {

GtkAccelLabel* LabelOf(wxMenuItem* item) {
  GtkWidget* widget = item != nullptr ? item->GetMenuItem() : nullptr;
  if (widget == nullptr || !GTK_IS_BIN(widget)) return nullptr;
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
  return child != nullptr && GTK_IS_ACCEL_LABEL(child) ? GTK_ACCEL_LABEL(child) : nullptr;
}

}  // namespace

void ShowDeleteKeyHint(wxMenuItem* item) {
  // The label draws the key itself, in the desktop's words; no accelerator is made.
  if (GtkAccelLabel* label = LabelOf(item)) gtk_accel_label_set_accel(label, GDK_KEY_Delete, GdkModifierType(0));
}

unsigned ShownKeyHint(wxMenuItem* item) {
  GtkAccelLabel* label = LabelOf(item);
  if (label == nullptr) return 0;
  guint key = 0;
  GdkModifierType mods = GdkModifierType(0);
  gtk_accel_label_get_accel(label, &key, &mods);
  return key;
}

}  // namespace cv
