// The GTK print dialog answered as a user would: once it is up, the printer is chosen
// (a queue by name, or printing to a file with the file's name), then the paper and
// its orientation on the dialog's page-setup part, then "Stampa" (or "Annulla").
// Works from a GLib timeout, so it also answers a dialog that runs its own loop.
#pragma once
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include <chrono>
#include <functional>
#include <string>

namespace cv::test {

struct PrintDialogAnswer {
  std::string printer{};     // a queue's name; "" for printing to a file
  std::string outputFile{};  // the file when printing to a file
  std::string paper{};       // a GTK paper name ("iso_a4", "na_letter", "iso_a3"); "" keeps the dialog's
  bool landscape = false;
  bool cancel = false;
  std::string photo{};       // a PNG of the dialog, taken just before it is answered
  std::function<void()> beforeStampa{};  // runs just before "Stampa" is pressed
};

// The print dialog on the screen, or null.
inline GtkPrintUnixDialog* VisiblePrintDialog() {
  GtkPrintUnixDialog* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* w = all; w; w = w->next)
    if (GTK_IS_PRINT_UNIX_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
      found = GTK_PRINT_UNIX_DIALOG(w->data);
  g_list_free(all);
  return found;
}

// The name of GTK's print-to-file printer.
inline std::string FilePrinterName() {
  std::string name;
  gtk_enumerate_printers(
      [](GtkPrinter* p, gpointer data) -> gboolean {
        if (gtk_printer_is_virtual(p) && gtk_printer_accepts_pdf(p)) {
          *static_cast<std::string*>(data) = gtk_printer_get_name(p);
          return TRUE;
        }
        return FALSE;
      },
      &name, nullptr, TRUE);
  return name;
}

class PrintDialogAnswerer {
 public:
  explicit PrintDialogAnswerer(PrintDialogAnswer answer, int seconds = 60)
      : answer_(std::move(answer)), deadline_(std::chrono::steady_clock::now() + std::chrono::seconds(seconds)) {
    if (answer_.printer.empty() && !answer_.cancel) answer_.printer = FilePrinterName();
    source_ = g_timeout_add(50, &PrintDialogAnswerer::Tick, this);
  }
  ~PrintDialogAnswerer() {
    if (source_) g_source_remove(source_);
  }
  PrintDialogAnswerer(const PrintDialogAnswerer&) = delete;
  PrintDialogAnswerer& operator=(const PrintDialogAnswerer&) = delete;

  bool Done() const { return done_; }
  bool Seen() const { return seen_; }
  // What the dialog showed when it was answered: the printer it had chosen.
  const std::string& ChosenPrinter() const { return chosen_; }

 private:
  static gboolean Tick(gpointer data) {
    auto* self = static_cast<PrintDialogAnswerer*>(data);
    if (self->Step()) return G_SOURCE_CONTINUE;
    self->source_ = 0;
    return G_SOURCE_REMOVE;
  }

  // False once there is nothing more to do.
  bool Step() {
    GtkPrintUnixDialog* dialog = VisiblePrintDialog();
    if (!dialog) return !done_ && std::chrono::steady_clock::now() < deadline_;
    seen_ = true;
    if (answer_.cancel) {
      gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
      done_ = true;
      return false;
    }
    if (stage_ == 0) {
      GtkPrintSettings* settings = gtk_print_settings_new();
      gtk_print_settings_set_printer(settings, answer_.printer.c_str());
      if (!answer_.outputFile.empty()) {
        gchar* uri = g_filename_to_uri(answer_.outputFile.c_str(), nullptr, nullptr);
        gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
        gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
        g_free(uri);
      }
      // As a user who clicks the printer in the list: its options (the file's name
      // among them) are set up again from these settings when it is selected anew.
      if (GtkTreeView* list = PrinterList(GTK_WIDGET(dialog)))
        gtk_tree_selection_unselect_all(gtk_tree_view_get_selection(list));
      gtk_print_unix_dialog_set_settings(dialog, settings);
      g_object_unref(settings);
      stage_ = 1;
      return true;
    }
    GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(dialog);
    const bool ready = printer && answer_.printer == gtk_printer_get_name(printer) && gtk_printer_has_details(printer);
    if (!ready) {
      if (std::chrono::steady_clock::now() < deadline_) return true;
      gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
      done_ = true;
      return false;
    }
    if (stage_ == 1) {
      if (!answer_.paper.empty()) {
        GtkPageSetup* setup = gtk_page_setup_copy(gtk_print_unix_dialog_get_page_setup(dialog));
        GtkPaperSize* paper = gtk_paper_size_new(answer_.paper.c_str());
        gtk_page_setup_set_paper_size_and_default_margins(setup, paper);
        gtk_paper_size_free(paper);
        gtk_page_setup_set_orientation(setup, answer_.landscape ? GTK_PAGE_ORIENTATION_LANDSCAPE
                                                                : GTK_PAGE_ORIENTATION_PORTRAIT);
        gtk_print_unix_dialog_set_page_setup(dialog, setup);
        g_object_unref(setup);
      }
      stage_ = 2;
      return true;
    }
    chosen_ = gtk_printer_get_name(printer);
    if (!answer_.photo.empty()) Photograph(GTK_WIDGET(dialog), answer_.photo);
    if (answer_.beforeStampa) answer_.beforeStampa();
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    done_ = true;
    return false;
  }

  static void Photograph(GtkWidget* widget, const std::string& path) {
    GdkWindow* window = gtk_widget_get_window(widget);
    if (!window) return;
    if (GdkPixbuf* shot = gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window),
                                                     gdk_window_get_height(window))) {
      gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr);
      g_object_unref(shot);
    }
  }

  static GtkTreeView* PrinterList(GtkWidget* widget) {
    if (GTK_IS_TREE_VIEW(widget)) return GTK_TREE_VIEW(widget);
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GtkTreeView* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* c = children; c && !found; c = c->next) found = PrinterList(GTK_WIDGET(c->data));
    g_list_free(children);
    return found;
  }

  PrintDialogAnswer answer_;
  std::chrono::steady_clock::time_point deadline_;
  guint source_ = 0;
  int stage_ = 0;
  bool seen_ = false;
  bool done_ = false;
  std::string chosen_;
};

}  // namespace cv::test
