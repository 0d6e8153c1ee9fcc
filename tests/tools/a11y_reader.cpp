// An accessibility client that reads the windows of the applications on the
// accessibility bus as a screen reader (Orca) does:
// - it asks the application every time, never its own copy of an answer;
// - for every event it reads the object the event is about (name, role, states,
//   relations and their targets, text, value, actions, its children), the object the
//   event carries (a child added or removed, the new active descendant) and the chain
//   of its parents up to the application;
// - it holds every object it has met, as a screen reader keeps what it spoke of, and
//   reads their states, names and children again whenever a window opens, closes or
//   changes, or the focus moves: long after the window some of them lived in is gone;
// - when a window opens, closes or changes, it searches the application's objects by
//   their states (what is on the screen, the default button, the focus);
// - it listens to the keyboard, as a screen reader's key bindings do (without holding
//   the program's keys until it has seen them: the program, the registry and a reader
//   busy asking the program would wait on each other for seconds at every key);
// - and it walks the whole accessible tree of every application again and again.
// Each answer is checked: a call on an object that is gone answers with an error or
// nothing, and the reader goes on. It runs until SIGTERM or SIGINT, then prints on
// standard output how many applications, events and objects it read ("applications N
// events N objects N held N"), and then what it heard of the lists, trees and combo
// boxes it met on the screen, one line each, as a screen reader would speak them (and
// as it hears them, the same lines after "heard ", with "heard window "<name>" <role>"
// for each window that comes up and "heard walk <n>" after each walk of the whole
// tree, so that a test can wait for what it has read):
//   list <role> "<name>" rows <count>: "<row>" "<row>" ... selected: "<row>" ...
//   combo "<label>"
// A combo box is given by what labels it (its own name is its value). A row is named by its cells' names joined with " / " (a table's cells) or by its own
// name (a list's items). The bus is the one AT_SPI_BUS_ADDRESS names.
//
// Usage: a11y_reader [process id of the application to read (0: every one)]
#include <atspi/atspi.h>
#include <execinfo.h>
#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// A walk reads at most this many objects, so that a list of thousands of rows does not
// hold the reader in one walk while events wait.
constexpr int kObjectsPerWalk = 1500;
// Rows of one list read per walk: a screen reader reads what is on screen.
constexpr int kChildrenPerObject = 60;
// Children of an event's object read with it.
constexpr int kChildrenPerEvent = 30;
// Objects held at most (the oldest are let go first).
constexpr size_t kHeld = 1500;
// A walk of the whole tree at most every this many milliseconds.
constexpr guint kWalkEveryMs = 1500;

int g_pid = 0;
long g_events = 0, g_objects = 0;
std::set<int> g_applications;
GMainLoop* g_loop = nullptr;

// Every object met, in the order met; each holds a reference.
std::deque<AtspiAccessible*> g_held;
std::unordered_set<AtspiAccessible*> g_heldSet;

bool Failed(GError*& error) {
  if (!error) return false;
  g_error_free(error);
  error = nullptr;
  return true;
}

void Hold(AtspiAccessible* object) {
  if (!object || !g_heldSet.insert(object).second) return;
  g_held.push_back(static_cast<AtspiAccessible*>(g_object_ref(object)));
  if (g_held.size() > kHeld) {
    g_heldSet.erase(g_held.front());
    g_object_unref(g_held.front());
    g_held.pop_front();
  }
}

// Whether an object is of the application read (each application asked once).
bool Wanted(AtspiAccessible* object) {
  if (g_pid == 0) return true;
  static std::map<std::string, bool> wanted;
  const char* bus = object->parent.app ? object->parent.app->bus_name : nullptr;
  if (!bus) return false;
  auto [at, added] = wanted.emplace(bus, false);
  if (added) {
    GError* error = nullptr;
    const guint pid = atspi_accessible_get_process_id(object, &error);
    at->second = !Failed(error) && static_cast<int>(pid) == g_pid;
  }
  return at->second;
}

// The applications read, each counted once.
void Count(AtspiAccessible* object) {
  GError* error = nullptr;
  const guint pid = atspi_accessible_get_process_id(object, &error);
  if (!Failed(error)) g_applications.insert(static_cast<int>(pid));
}

// What a screen reader asks to say whether an object is there and what it is: its
// states, name and role.
struct Seen {
  bool alive = false;    // not defunct
  bool showing = false;  // on the screen
};

Seen States(AtspiAccessible* object) {
  Seen seen;
  if (!ATSPI_IS_ACCESSIBLE(object)) return seen;
  ++g_objects;
  if (AtspiStateSet* states = atspi_accessible_get_state_set(object)) {
    seen.alive = !atspi_state_set_contains(states, ATSPI_STATE_DEFUNCT);
    seen.showing = atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
    g_object_unref(states);
  }
  GError* error = nullptr;
  g_free(atspi_accessible_get_name(object, &error));
  Failed(error);
  atspi_accessible_get_role(object, &error);
  Failed(error);
  return seen;
}

void ReadTargets(AtspiAccessible* object) {
  GError* error = nullptr;
  GArray* relations = atspi_accessible_get_relation_set(object, &error);
  Failed(error);
  if (!relations) return;
  for (guint i = 0; i < relations->len; ++i) {
    AtspiRelation* relation = g_array_index(relations, AtspiRelation*, i);
    if (!relation) continue;
    atspi_relation_get_relation_type(relation);
    const gint targets = atspi_relation_get_n_targets(relation);
    for (gint t = 0; t < targets && t < 8; ++t) {
      if (AtspiAccessible* target = atspi_relation_get_target(relation, t)) {
        States(target);
        Hold(target);
        g_object_unref(target);
      }
    }
    g_object_unref(relation);
  }
  g_array_free(relations, TRUE);
}

// What was heard of a list, a tree or a combo box on the screen: the reading that
// showed the most rows, and the last selection heard.
struct Heard {
  std::string role;
  std::string name;
  long rows = 0;
  std::vector<std::string> rowNames;
  std::vector<std::string> selected;
};
std::map<std::string, Heard> g_heard;
// Rows of one list kept for the report.
constexpr int kRowsHeard = 40;

std::string NameOf(AtspiAccessible* object) {
  GError* error = nullptr;
  gchar* name = atspi_accessible_get_name(object, &error);
  Failed(error);
  std::string out = name ? name : "";
  g_free(name);
  for (char& c : out)
    if (c == '\n' || c == '"') c = ' ';
  return out;
}

// What labels an object (the names of its "labelled by" targets), as a screen reader
// says it before the object; a combo box's own name is its value.
std::string LabelOf(AtspiAccessible* object) {
  std::string out;
  GError* error = nullptr;
  GArray* relations = atspi_accessible_get_relation_set(object, &error);
  Failed(error);
  if (!relations) return out;
  for (guint i = 0; i < relations->len; ++i) {
    AtspiRelation* relation = g_array_index(relations, AtspiRelation*, i);
    if (!relation) continue;
    if (atspi_relation_get_relation_type(relation) == ATSPI_RELATION_LABELLED_BY) {
      for (gint t = 0; t < atspi_relation_get_n_targets(relation) && t < 4; ++t) {
        if (AtspiAccessible* target = atspi_relation_get_target(relation, t)) {
          if (!out.empty()) out += " ";
          out += NameOf(target);
          g_object_unref(target);
        }
      }
    }
    g_object_unref(relation);
  }
  g_array_free(relations, TRUE);
  return out;
}

// A table's row as its cells name it.
std::string RowOfTable(AtspiTable* table, gint row, gint columns) {
  std::string out;
  for (gint c = 0; c < columns && c < 8; ++c) {
    GError* error = nullptr;
    AtspiAccessible* cell = atspi_table_get_accessible_at(table, row, c, &error);
    Failed(error);
    if (!cell) continue;
    const std::string name = NameOf(cell);
    g_object_unref(cell);
    if (name.empty()) continue;
    if (!out.empty()) out += " / ";
    out += name;
  }
  return out;
}

void PrintHeard(const char* prefix, const Heard& heard) {
  if (heard.role == "combo") {
    std::printf("%scombo \"%s\"\n", prefix, heard.name.c_str());
    return;
  }
  std::printf("%slist %s \"%s\" rows %ld:", prefix, heard.role.c_str(), heard.name.c_str(), heard.rows);
  for (const std::string& row : heard.rowNames) std::printf(" \"%s\"", row.c_str());
  std::printf(" selected:");
  for (const std::string& row : heard.selected) std::printf(" \"%s\"", row.c_str());
  std::printf("\n");
}

void PrintHeard() {
  for (const auto& [key, heard] : g_heard) PrintHeard("", heard);
}

void Keep(AtspiAccessible* object, const Heard& now) {
  const std::string key = std::string(object->parent.app->bus_name) + (object->parent.path ? object->parent.path : "");
  auto [at, added] = g_heard.emplace(key, now);
  Heard& kept = at->second;
  bool news = added && (now.rows > 0 || now.role == "combo");
  if (!added) {
    if (!now.name.empty()) kept.name = now.name;
    if (now.rows >= kept.rows) {
      news |= now.rows > kept.rows || now.rowNames != kept.rowNames;
      kept.rows = now.rows;
      kept.rowNames = now.rowNames;
    }
    if (!now.selected.empty() && now.selected != kept.selected) {
      news = true;
      kept.selected = now.selected;
    }
  }
  // As it is heard: a test waits for what the reader has read.
  if (news) {
    PrintHeard("heard ", kept);
    std::fflush(stdout);
  }
}

void HearList(AtspiAccessible* object, AtspiRole role) {
  const char* kind = role == ATSPI_ROLE_LIST         ? "list"
                     : role == ATSPI_ROLE_LIST_BOX   ? "list-box"
                     : role == ATSPI_ROLE_TABLE      ? "table"
                     : role == ATSPI_ROLE_TREE       ? "tree"
                     : role == ATSPI_ROLE_TREE_TABLE ? "tree-table"
                     : role == ATSPI_ROLE_COMBO_BOX  ? "combo"
                                                     : nullptr;
  if (!kind || !object->parent.app || !object->parent.app->bus_name) return;
  Heard now;
  now.role = kind;
  now.name = role == ATSPI_ROLE_COMBO_BOX ? LabelOf(object) : NameOf(object);
  GError* error = nullptr;
  if (role != ATSPI_ROLE_COMBO_BOX) {
    if (AtspiTable* table = atspi_accessible_get_table_iface(object)) {
      const gint rows = atspi_table_get_n_rows(table, &error);
      Failed(error);
      const gint columns = atspi_table_get_n_columns(table, &error);
      Failed(error);
      now.rows = rows;
      for (gint r = 0; r < rows && r < kRowsHeard; ++r) now.rowNames.push_back(RowOfTable(table, r, columns));
      if (GArray* picked = atspi_table_get_selected_rows(table, &error)) {
        for (guint i = 0; i < picked->len; ++i) now.selected.push_back(RowOfTable(table, g_array_index(picked, gint, i), columns));
        g_array_free(picked, TRUE);
      }
      Failed(error);
      g_object_unref(table);
    } else {
      const gint children = atspi_accessible_get_child_count(object, &error);
      Failed(error);
      now.rows = children;
      for (gint i = 0; i < children && i < kRowsHeard; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, &error);
        Failed(error);
        if (!child) continue;
        now.rowNames.push_back(NameOf(child));
        g_object_unref(child);
      }
      if (AtspiSelection* selection = atspi_accessible_get_selection_iface(object)) {
        const gint selected = atspi_selection_get_n_selected_children(selection, &error);
        Failed(error);
        for (gint i = 0; i < selected && i < kRowsHeard; ++i) {
          if (AtspiAccessible* child = atspi_selection_get_selected_child(selection, i, &error)) {
            now.selected.push_back(NameOf(child));
            g_object_unref(child);
          }
          Failed(error);
        }
        g_object_unref(selection);
      }
    }
  }
  Keep(object, now);
}

// What a screen reader asks of an object it speaks of: besides its states, name and
// role, its description, attributes, place in its parent, relations (the label that
// names it) and where it is on the screen; and of an object on the screen, what it
// would speak of it: its text, value, actions, selection and table.
void ReadObject(AtspiAccessible* object) {
  const Seen seen = States(object);
  if (!seen.alive) return;
  GError* error = nullptr;
  g_free(atspi_accessible_get_description(object, &error));
  Failed(error);
  g_free(atspi_accessible_get_localized_role_name(object, &error));
  Failed(error);
  if (GHashTable* attributes = atspi_accessible_get_attributes(object, &error)) g_hash_table_unref(attributes);
  Failed(error);
  atspi_accessible_get_index_in_parent(object, &error);
  Failed(error);
  ReadTargets(object);
  if (GArray* interfaces = atspi_accessible_get_interfaces(object)) {
    for (guint i = 0; i < interfaces->len; ++i) g_free(g_array_index(interfaces, gchar*, i));
    g_array_free(interfaces, TRUE);
  }
  if (AtspiComponent* component = atspi_accessible_get_component_iface(object)) {
    if (AtspiRect* extents = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &error)) g_free(extents);
    Failed(error);
    g_object_unref(component);
  }
  if (!seen.showing) return;
  HearList(object, atspi_accessible_get_role(object, &error));
  Failed(error);
  if (AtspiText* text = atspi_accessible_get_text_iface(object)) {
    const gint count = atspi_text_get_character_count(text, &error);
    Failed(error);
    g_free(atspi_text_get_text(text, 0, count > 200 ? 200 : count, &error));
    Failed(error);
    const gint caret = atspi_text_get_caret_offset(text, &error);
    Failed(error);
    if (AtspiTextRange* line = atspi_text_get_string_at_offset(text, caret < 0 ? 0 : caret,
                                                              ATSPI_TEXT_GRANULARITY_LINE, &error)) {
      g_free(line->content);
      g_free(line);
    }
    Failed(error);
    g_object_unref(text);
  }
  if (AtspiValue* value = atspi_accessible_get_value_iface(object)) {
    atspi_value_get_current_value(value, &error);
    Failed(error);
    g_object_unref(value);
  }
  if (AtspiAction* action = atspi_accessible_get_action_iface(object)) {
    const gint actions = atspi_action_get_n_actions(action, &error);
    Failed(error);
    for (gint i = 0; i < actions && i < 4; ++i) {
      g_free(atspi_action_get_action_name(action, i, &error));
      Failed(error);
      g_free(atspi_action_get_key_binding(action, i, &error));
      Failed(error);
    }
    g_object_unref(action);
  }
  if (AtspiSelection* selection = atspi_accessible_get_selection_iface(object)) {
    const gint selected = atspi_selection_get_n_selected_children(selection, &error);
    Failed(error);
    if (selected > 0) {
      if (AtspiAccessible* first = atspi_selection_get_selected_child(selection, 0, &error)) {
        States(first);
        Hold(first);
        g_object_unref(first);
      }
      Failed(error);
    }
    g_object_unref(selection);
  }
  if (AtspiTable* table = atspi_accessible_get_table_iface(object)) {
    const gint columns = atspi_table_get_n_columns(table, &error);
    Failed(error);
    atspi_table_get_n_rows(table, &error);
    Failed(error);
    for (gint c = 0; c < columns && c < 8; ++c) {
      g_free(atspi_table_get_column_description(table, c, &error));
      Failed(error);
      if (AtspiAccessible* header = atspi_table_get_column_header(table, c, &error)) {
        States(header);
        g_object_unref(header);
      }
      Failed(error);
    }
    g_object_unref(table);
  }
}

// The children of an object, each read for its states, name and role, and held.
void ReadChildren(AtspiAccessible* object, int most) {
  GError* error = nullptr;
  const gint children = atspi_accessible_get_child_count(object, &error);
  if (Failed(error)) return;
  for (gint i = 0; i < children && i < most; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, &error);
    Failed(error);
    if (!child) continue;
    States(child);
    Hold(child);
    g_object_unref(child);
  }
}

// The chain of parents up to the application, as a screen reader reads it to know the
// window and the dialog an object is in.
void ReadAncestors(AtspiAccessible* object) {
  GError* error = nullptr;
  AtspiAccessible* at = atspi_accessible_get_parent(object, &error);
  Failed(error);
  for (int depth = 0; at && depth < 40; ++depth) {
    if (!States(at).alive) break;
    Hold(at);
    if (atspi_accessible_get_role(at, &error) == ATSPI_ROLE_APPLICATION) break;
    Failed(error);
    AtspiAccessible* up = atspi_accessible_get_parent(at, &error);
    Failed(error);
    g_object_unref(at);
    at = up;
  }
  if (at) g_object_unref(at);
}

// Every object held, read again: its states, name and role, and how many children it
// has now (the window it was in may be gone).
void ReadHeldAgain() {
  const std::deque<AtspiAccessible*> held = g_held;
  for (AtspiAccessible* object : held) {
    g_object_ref(object);
    if (States(object).alive) {
      GError* error = nullptr;
      atspi_accessible_get_child_count(object, &error);
      Failed(error);
      atspi_accessible_get_index_in_parent(object, &error);
      Failed(error);
    }
    g_object_unref(object);
  }
}

// A search of the application's whole tree by states, as a screen reader searches a
// window for what is on the screen (the labels of a dialog that opens, its default
// button): the application walks its own tree and tests each object's states.
void Search(AtspiAccessible* object) {
  GError* error = nullptr;
  AtspiAccessible* application = atspi_accessible_get_application(object, &error);
  Failed(error);
  if (!application) return;
  if (AtspiCollection* collection = atspi_accessible_get_collection_iface(application)) {
    GArray* wanted = g_array_new(FALSE, FALSE, sizeof(AtspiStateType));
    for (AtspiStateType state : {ATSPI_STATE_SHOWING, ATSPI_STATE_IS_DEFAULT, ATSPI_STATE_FOCUSED}) g_array_append_val(wanted, state);
    AtspiStateSet* states = atspi_state_set_new(wanted);
    AtspiMatchRule* rule = atspi_match_rule_new(states, ATSPI_Collection_MATCH_ANY, nullptr, ATSPI_Collection_MATCH_ALL,
                                                nullptr, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, FALSE);
    if (GArray* found = atspi_collection_get_matches(collection, rule, ATSPI_Collection_SORT_ORDER_CANONICAL, 500, TRUE,
                                                     &error)) {
      for (guint i = 0; i < found->len; ++i) {
        if (auto* match = g_array_index(found, AtspiAccessible*, i)) g_object_unref(match);
      }
      g_array_free(found, TRUE);
    }
    Failed(error);
    g_object_unref(rule);
    g_object_unref(states);
    g_array_free(wanted, TRUE);
    g_object_unref(collection);
  }
  g_object_unref(application);
}

// With CV_A11Y_DUMP=<prefix>, every walk is written to <prefix><n>.txt as an indented
// tree of roles, names and child counts (to see what a screen reader finds where).
FILE* g_dump = nullptr;

void Walk(AtspiAccessible* object, int depth, int& budget) {
  if (budget-- <= 0 || depth > 60) return;
  ReadObject(object);
  Hold(object);
  if (g_dump) {
    GError* e = nullptr;
    gchar* role = atspi_accessible_get_role_name(object, &e);
    Failed(e);
    const gint n = atspi_accessible_get_child_count(object, &e);
    Failed(e);
    std::fprintf(g_dump, "%*s%s \"%s\" (%d)\n", depth * 2, "", role ? role : "?", NameOf(object).c_str(), n);
    g_free(role);
  }
  GError* error = nullptr;
  const gint children = atspi_accessible_get_child_count(object, &error);
  if (Failed(error)) return;
  for (gint i = 0; i < children && i < kChildrenPerObject && budget > 0; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, &error);
    Failed(error);
    if (!child) continue;
    Walk(child, depth + 1, budget);
    g_object_unref(child);
  }
}

gboolean WalkEverything(gpointer) {
  AtspiAccessible* desktop = atspi_get_desktop(0);
  if (!desktop) return G_SOURCE_CONTINUE;
  GError* error = nullptr;
  const gint applications = atspi_accessible_get_child_count(desktop, &error);
  Failed(error);
  int budget = kObjectsPerWalk;
  static int walks = 0;
  if (const char* prefix = std::getenv("CV_A11Y_DUMP"))
    g_dump = std::fopen((std::string(prefix) + std::to_string(++walks) + ".txt").c_str(), "w");
  for (gint i = 0; i < applications; ++i) {
    AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, i, &error);
    Failed(error);
    if (!application) continue;
    if (Wanted(application)) {
      Count(application);
      Walk(application, 0, budget);
    }
    g_object_unref(application);
  }
  g_object_unref(desktop);
  if (g_dump) std::fclose(g_dump);
  g_dump = nullptr;
  // Read, as it is: a test can wait for a whole walk of what is on the screen.
  std::printf("heard walk %d\n", walks);
  std::fflush(stdout);
  return G_SOURCE_CONTINUE;
}

bool StartsWith(const char* text, const char* start) { return text && g_str_has_prefix(text, start); }

// Each event: the object it is about, the object it carries, the parents and the
// children, as a screen reader reads them to say what changed; on a change of window
// or focus, every object held is read again.
void OnEvent(AtspiEvent* event, void*) {
  ++g_events;
  AtspiAccessible* source = event->source;
  if (source && Wanted(source)) {
    ReadObject(source);
    Hold(source);
    ReadAncestors(source);
    ReadChildren(source, kChildrenPerEvent);
    if (G_VALUE_HOLDS(&event->any_data, ATSPI_TYPE_ACCESSIBLE)) {
      if (auto* carried = static_cast<AtspiAccessible*>(g_value_get_object(&event->any_data))) {
        ReadObject(carried);
        Hold(carried);
      }
    }
    const char* type = event->type;
    if (StartsWith(type, "window:") || StartsWith(type, "focus:") || StartsWith(type, "object:state-changed:focused"))
      ReadHeldAgain();
    if (StartsWith(type, "window:")) Search(source);
    if (StartsWith(type, "window:activate")) {
      // Read, as it is: a test waits for the reader to have read a window.
      GError* error = nullptr;
      gchar* role = atspi_accessible_get_role_name(source, &error);
      Failed(error);
      std::printf("heard window \"%s\" %s\n", NameOf(source).c_str(), role ? role : "?");
      std::fflush(stdout);
      g_free(role);
    }
  }
  g_boxed_free(ATSPI_TYPE_EVENT, event);
}

// A key, as a screen reader's key bindings see each: not taken.
gboolean OnKey(AtspiDeviceEvent* event, void*) {
  g_boxed_free(ATSPI_TYPE_DEVICE_EVENT, event);
  return FALSE;
}

gboolean Stop(gpointer) {
  g_main_loop_quit(g_loop);
  return G_SOURCE_REMOVE;
}

void Crashed(int signal) {
  void* frames[40];
  backtrace_symbols_fd(frames, backtrace(frames, 40), 2);
  ::_exit(128 + signal);
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGSEGV, Crashed);
  ::signal(SIGABRT, Crashed);
  if (argc > 1) g_pid = std::atoi(argv[1]);
  // Every read asks the application, as a screen reader that clears its cache on every
  // event does. (A cache mask of none on the application would have the client library
  // ask for states from inside its own dispatch of an event, where it waits on itself.)
  g_setenv("ATSPI_NO_CACHE", "1", TRUE);
  if (atspi_init() < 0) {
    std::fprintf(stderr, "a11y_reader: no accessibility bus\n");
    return 2;
  }
  // Answers of an application busy with a window come late: a read waits for them.
  atspi_set_timeout(2000, 10000);
  AtspiEventListener* listener = atspi_event_listener_new(OnEvent, nullptr, nullptr);
  for (const char* kind : {"object:", "window:", "focus:", "document:"}) {
    GError* error = nullptr;
    atspi_event_listener_register(listener, kind, &error);
    if (Failed(error)) std::fprintf(stderr, "a11y_reader: no listener for %s\n", kind);
  }
  AtspiDeviceListener* keys = atspi_device_listener_new(OnKey, nullptr, nullptr);
  GError* error = nullptr;
  atspi_register_keystroke_listener(keys, nullptr, 0,
                                    (1 << ATSPI_KEY_PRESSED_EVENT) | (1 << ATSPI_KEY_RELEASED_EVENT),
                                    ATSPI_KEYLISTENER_NOSYNC, &error);
  if (Failed(error)) std::fprintf(stderr, "a11y_reader: no key listener\n");
  g_loop = g_main_loop_new(nullptr, FALSE);
  g_timeout_add(kWalkEveryMs, WalkEverything, nullptr);
  g_unix_signal_add(SIGTERM, Stop, nullptr);
  g_unix_signal_add(SIGINT, Stop, nullptr);
  std::printf("reading\n");
  std::fflush(stdout);
  g_main_loop_run(g_loop);
  std::printf("applications %zu events %ld objects %ld held %zu\n", g_applications.size(), g_events, g_objects,
              g_held.size());
  PrintHeard();
  std::fflush(stdout);
  for (AtspiAccessible* object : g_held) g_object_unref(object);
  g_object_unref(listener);
  g_object_unref(keys);
  return 0;
}
