// An accessibility client that reads the windows of the applications on the
// accessibility bus as a screen reader does: it listens to every event they send and
// reads the object each event is about (name, role, states, its children), and it
// walks the whole accessible tree of every application again and again. It runs until
// SIGTERM or SIGINT, then prints on standard output how many applications, events and
// objects it read ("applications N events N objects N"). The bus is the one
// AT_SPI_BUS_ADDRESS names.
//
// Usage: a11y_reader [process id of the application to read (0: every one)]
#include <atspi/atspi.h>
#include <execinfo.h>
#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>

namespace {

// A walk reads at most this many objects, so that a list of thousands of rows does not
// hold the reader in one walk while events wait.
constexpr int kObjectsPerWalk = 4000;
// Rows of one list read per walk: a screen reader reads what is on screen.
constexpr int kChildrenPerObject = 200;

int g_pid = 0;
long g_events = 0, g_objects = 0;
std::set<int> g_applications;
GMainLoop* g_loop = nullptr;

void Drop(GError*& error) {
  if (error) g_error_free(error);
  error = nullptr;
}

// What a screen reader asks of an object it meets: its name, description, role,
// states, attributes, place in its parent, relations and interfaces; its text and
// where it is on the screen where it has them.
void ReadObject(AtspiAccessible* object) {
  if (!ATSPI_IS_ACCESSIBLE(object)) return;
  GError* error = nullptr;
  ++g_objects;
  g_free(atspi_accessible_get_name(object, &error));
  Drop(error);
  g_free(atspi_accessible_get_description(object, &error));
  Drop(error);
  atspi_accessible_get_role(object, &error);
  Drop(error);
  if (AtspiStateSet* states = atspi_accessible_get_state_set(object)) {
    atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
    g_object_unref(states);
  }
  if (GHashTable* attributes = atspi_accessible_get_attributes(object, &error)) g_hash_table_unref(attributes);
  Drop(error);
  atspi_accessible_get_index_in_parent(object, &error);
  Drop(error);
  if (GArray* relations = atspi_accessible_get_relation_set(object, &error)) {
    for (guint i = 0; i < relations->len; ++i) g_object_unref(g_array_index(relations, AtspiRelation*, i));
    g_array_free(relations, TRUE);
  }
  Drop(error);
  if (GArray* interfaces = atspi_accessible_get_interfaces(object)) g_array_free(interfaces, TRUE);
  if (AtspiComponent* component = atspi_accessible_get_component_iface(object)) {
    if (AtspiRect* extents = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &error)) g_free(extents);
    Drop(error);
    g_object_unref(component);
  }
  if (AtspiText* text = atspi_accessible_get_text_iface(object)) {
    const gint count = atspi_text_get_character_count(text, &error);
    Drop(error);
    g_free(atspi_text_get_text(text, 0, count > 200 ? 200 : count, &error));
    Drop(error);
    g_object_unref(text);
  }
  if (AtspiSelection* selection = atspi_accessible_get_selection_iface(object)) {
    atspi_selection_get_n_selected_children(selection, &error);
    Drop(error);
    g_object_unref(selection);
  }
}

void Walk(AtspiAccessible* object, int depth, int& budget) {
  if (budget-- <= 0 || depth > 60) return;
  ReadObject(object);
  GError* error = nullptr;
  const gint children = atspi_accessible_get_child_count(object, &error);
  Drop(error);
  for (gint i = 0; i < children && i < kChildrenPerObject && budget > 0; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, &error);
    Drop(error);
    if (!child) continue;
    Walk(child, depth + 1, budget);
    g_object_unref(child);
  }
}

bool Wanted(AtspiAccessible* application) {
  GError* error = nullptr;
  const guint pid = atspi_accessible_get_process_id(application, &error);
  Drop(error);
  return g_pid == 0 || static_cast<int>(pid) == g_pid;
}

gboolean WalkEverything(gpointer) {
  AtspiAccessible* desktop = atspi_get_desktop(0);
  if (!desktop) return G_SOURCE_CONTINUE;
  GError* error = nullptr;
  const gint applications = atspi_accessible_get_child_count(desktop, &error);
  Drop(error);
  int budget = kObjectsPerWalk;
  for (gint i = 0; i < applications; ++i) {
    AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, i, &error);
    Drop(error);
    if (!application) continue;
    if (Wanted(application)) {
      g_applications.insert(static_cast<int>(atspi_accessible_get_process_id(application, &error)));
      Drop(error);
      Walk(application, 0, budget);
    }
    g_object_unref(application);
  }
  g_object_unref(desktop);
  return G_SOURCE_CONTINUE;
}

// Each event: the object it is about, its parent and its children, as a screen reader
// reads them to say what changed.
void OnEvent(AtspiEvent* event, void*) {
  ++g_events;
  if (AtspiAccessible* source = event->source) {
    ReadObject(source);
    GError* error = nullptr;
    if (AtspiAccessible* parent = atspi_accessible_get_parent(source, &error)) {
      ReadObject(parent);
      g_object_unref(parent);
    }
    Drop(error);
    int budget = 50;
    const gint children = atspi_accessible_get_child_count(source, &error);
    Drop(error);
    for (gint i = 0; i < children && budget > 0; ++i) {
      AtspiAccessible* child = atspi_accessible_get_child_at_index(source, i, &error);
      Drop(error);
      if (!child) continue;
      ReadObject(child);
      --budget;
      g_object_unref(child);
    }
  }
  g_boxed_free(ATSPI_TYPE_EVENT, event);
}

gboolean Stop(gpointer) {
  g_main_loop_quit(g_loop);
  return G_SOURCE_REMOVE;
}

}  // namespace

void Crashed(int signal) {
  void* frames[40];
  backtrace_symbols_fd(frames, backtrace(frames, 40), 2);
  ::_exit(128 + signal);
}

int main(int argc, char** argv) {
  ::signal(SIGSEGV, Crashed);
  ::signal(SIGABRT, Crashed);
  if (argc > 1) g_pid = std::atoi(argv[1]);
  if (atspi_init() < 0) {
    std::fprintf(stderr, "a11y_reader: no accessibility bus\n");
    return 2;
  }
  // Answers of an application busy with a window come late: a read waits for them.
  atspi_set_timeout(2000, 10000);
  AtspiEventListener* listener = atspi_event_listener_new(OnEvent, nullptr, nullptr);
  for (const char* kind : {"object:", "window:", "focus:", "document:"})
    atspi_event_listener_register(listener, kind, nullptr);
  g_loop = g_main_loop_new(nullptr, FALSE);
  g_timeout_add(300, WalkEverything, nullptr);
  g_unix_signal_add(SIGTERM, Stop, nullptr);
  g_unix_signal_add(SIGINT, Stop, nullptr);
  std::printf("reading\n");
  std::fflush(stdout);
  g_main_loop_run(g_loop);
  std::printf("applications %zu events %ld objects %ld\n", g_applications.size(), g_events, g_objects);
  std::fflush(stdout);
  g_object_unref(listener);
  return 0;
}
