#include "platform/ui/control_label.h"

#include <gtk/gtk.h>
#include <wx/stattext.h>
#include <wx/window.h>

namespace cv {
namespace {

// `names` labels `field` for a screen reader. The relation is set on the field only: a
// radio button's accessible keeps its own relations (its group) and fails the
// toolkit's check of them once another relation is added to it.
void Relate(GtkWidget* names, GtkWidget* field) {
  AtkObject* labelled = gtk_widget_get_accessible(field);
  AtkObject* label = gtk_widget_get_accessible(names);
  if (labelled && label) atk_object_add_relationship(labelled, ATK_RELATION_LABELLED_BY, label);
}

}  // namespace

void LabelFor(wxWindow* label, wxWindow* control) {
  if (!label || !control || !label->GetHandle() || !control->GetHandle()) return;
  if (wxDynamicCast(label, wxStaticText) && label->GetParent() == control->GetParent()) {
    label->MoveBeforeInTabOrder(control);
    // The mnemonic goes to the part of the control that takes the keys: a combo box
    // with a field of its own is labelled as a whole too.
    if (GTK_IS_COMBO_BOX(control->GetHandle())) Relate(label->GetHandle(), control->GetHandle());
    return;
  }
  Relate(label->GetHandle(), control->GetHandle());
  // A field made of parts (a time picker) is labelled in the part that takes the keys.
  for (wxWindow* part : control->GetChildren())
    if (part->AcceptsFocus()) {
      Relate(label->GetHandle(), part->GetHandle());
      break;
    }
}

}  // namespace cv
