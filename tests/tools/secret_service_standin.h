// A stand-in for the desktop's Secret Service ("org.freedesktop.secrets") on a bus of
// the test's own: a desktop with no keyring yet. The first store into the default
// keyring asks for one to be made, and the stand-in shows its prompt and holds its
// answer until the test gives it (Answer): dismissed, as "Annulla" of the desktop's
// "Scegliere la password per il nuovo portachiavi", or made, after which the keyring
// is there and unlocked and takes the secrets stored in it. It speaks the plain
// session only (no encryption of the secrets on the bus), which clients fall back to.
//
// It runs on a thread of its own with a GLib main context of its own, so that it
// answers while the test's thread is busy or blocked. What it was asked is counted.
#pragma once
#include <gio/gio.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace cv::test {

// Answers Secret Service calls on a private bus from one service thread, while the test's thread
// watches and steers it through the public methods. Run connects, registers the object paths, asks
// for the name and then loops; each call goes through Introspect and Dispatch to Property or to
// Call and Handle. A new keyring passes through three steps: CreateCollection hands out a prompt
// path, the client's Prompt call opens it, and Complete ends it with a signal, started by Answer
// or by the client's Dismiss. Both threads share the keyring, items, prompts and counts under
// mutex_, and changed_ wakes whoever waits.
class SecretServiceStandIn {
 public:
  explicit SecretServiceStandIn(std::string busAddress) : address_(std::move(busAddress)) {
    thread_ = std::thread([this] { Run(); });
    std::unique_lock<std::mutex> hold(mutex_);
    // After this wait context_, loop_, bus_ and serving_ are set, so the destructor and Serving()
    // can read them without the lock. Run sets started_ even when the bus cannot be reached, so
    // the wait ends then too.
    changed_.wait(hold, [this] { return started_; });
  }
  ~SecretServiceStandIn() {
    // The quit is queued in the service's context instead of being called from here. Run reports
    // started_ before it enters the loop, and a direct quit in that gap would be lost when
    // g_main_loop_run begins.
    g_main_context_invoke(context_, [](gpointer loop) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(loop));
      return G_SOURCE_REMOVE;
    }, loop_);
    thread_.join();
  }
  // The thread and the registered subtrees hold this object's address, so it can be neither copied
  // nor moved.
  SecretServiceStandIn(const SecretServiceStandIn&) = delete;
  SecretServiceStandIn& operator=(const SecretServiceStandIn&) = delete;

  // The name is owned and the service answers.
  bool Serving() const { return serving_; }
  // Prompts shown so far, and whether one waits for its answer.
  int Prompts() {
    std::lock_guard<std::mutex> hold(mutex_);
    return prompts_;
  }
  bool PromptOpen() {
    std::lock_guard<std::mutex> hold(mutex_);
    return !openPrompt_.empty();
  }
  // Waits (at most `seconds`) until a prompt is shown; false when none came.
  bool WaitForPrompt(int seconds) {
    std::unique_lock<std::mutex> hold(mutex_);
    // Returns at once when a prompt is already open. A path handed out by CreateCollection does
    // not count until the client calls Prompt on it.
    return changed_.wait_for(hold, std::chrono::seconds(seconds), [this] { return !openPrompt_.empty(); });
  }
  bool HasKeyring() {
    std::lock_guard<std::mutex> hold(mutex_);
    return keyring_;
  }
  // Secrets stored in the keyring so far (each store counts).
  int Stores() {
    std::lock_guard<std::mutex> hold(mutex_);
    return stores_;
  }
  // The secrets kept, by their "name" attribute.
  std::map<std::string, std::string> Secrets() {
    std::lock_guard<std::mutex> hold(mutex_);
    std::map<std::string, std::string> out;
    // CreateItem keeps one item per name, so no entry overwrites another here.
    for (const auto& [path, item] : items_) out[item.name] = item.secret;
    return out;
  }
  // Back to a desktop with no keyring yet, nothing kept, nothing counted.
  void Reset() {
    // promptNumber_ and itemNumber_ run on, so a path handed out before the reset is not given to
    // a new prompt or item. An open prompt is dropped without a Completed signal.
    std::lock_guard<std::mutex> hold(mutex_);
    keyring_ = false;
    items_.clear();
    prompts_ = stores_ = 0;
    openPrompt_.clear();
    pendingPrompt_.clear();
  }
  // Answers the prompt that is open: dismissed, or with the keyring made.
  void Answer(bool dismissed) {
    // The pair outlives this call on the heap and the callback deletes it. Answer does not wait
    // for the callback, so right after Answer(false) HasKeyring() may still be false; a test
    // should wait for the client's result first.
    auto* call = new std::pair<SecretServiceStandIn*, bool>(this, dismissed);
    g_main_context_invoke(context_, [](gpointer data) -> gboolean {
      auto* c = static_cast<std::pair<SecretServiceStandIn*, bool>*>(data);
      c->first->Complete(c->second);
      delete c;
      return G_SOURCE_REMOVE;
    }, call);
  }

 private:
  // The name is the "name" attribute, by which a store finds the item it replaces. The secret
  // holds raw bytes and may contain zeros.
  struct Item {
    std::string name, label, secret;
  };

  static constexpr const char* kRoot = "/org/freedesktop/secrets";
  // The path of the one keyring there can be. Items sit right below it under their number, as
  // ".../collection/login/2".
  static constexpr const char* kCollection = "/org/freedesktop/secrets/collection/login";

  void Run() {
    context_ = g_main_context_new();
    // GDBus runs the subtree functions in the context that is the thread's default when they are
    // registered. Without this push before the registration the calls would go to the global
    // default context, which this thread does not run.
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    GError* error = nullptr;
    // Opens a connection of its own rather than the process's shared one, so the client under test
    // and this service stay two separate peers. The message bus flag makes GDBus say Hello and get
    // a unique name.
    bus_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_clear_error(&error);
    if (bus_) {
      // With exit-on-close set, GLib would end the whole test program if the bus went away before
      // this object.
      g_dbus_connection_set_exit_on_close(bus_, FALSE);
      // Parsed before the subtrees are registered, because Introspect looks its interfaces up in
      // info_.
      info_ = g_dbus_node_info_new_for_xml(kInterfaces, &error);
      g_clear_error(&error);
      // Subtrees answer for every object: the service, the keyring, its items, sessions
      // and prompts, told apart by their path (a subtree holds its direct children).
      static const GDBusSubtreeVTable subtree = {&SecretServiceStandIn::Enumerate, &SecretServiceStandIn::Introspect,
                                                 &SecretServiceStandIn::Dispatch, {}};
      // Each level that has objects needs a subtree of its own: "prompt/1" is a child of the one
      // at "/prompt", while the item "collection/login/2" is a child of the one at the keyring's
      // path, not of "/collection".
      for (const std::string& at : {std::string(kRoot), std::string(kRoot) + "/prompt", std::string(kRoot) + "/session",
                                    std::string(kRoot) + "/collection", std::string(kCollection),
                                    std::string(kRoot) + "/aliases"}) {
        // Enumerate lists no children, so without this flag GDBus would refuse calls to paths such
        // as "prompt/1" as unknown objects.
        g_dbus_connection_register_subtree(bus_, at.c_str(), &subtree, G_DBUS_SUBTREE_FLAGS_DISPATCH_TO_UNENUMERATED_NODES,
                                           this, nullptr, &error);
        g_clear_error(&error);
      }
      // The name is asked for after the objects are registered, so a client that finds the service
      // on the bus finds its objects too. The call waits five seconds at most.
      GVariant* owned = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "RequestName",
                                                    g_variant_new("(su)", "org.freedesktop.secrets", 0u),
                                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
      serving_ = owned != nullptr;
      if (owned) g_variant_unref(owned);
      g_clear_error(&error);
    }
    {
      // Set under the mutex so that the constructor cannot miss the wake-up between testing
      // started_ and going to sleep.
      std::lock_guard<std::mutex> hold(mutex_);
      started_ = true;
    }
    changed_.notify_all();
    // The loop runs even without a bus, because the destructor ends this thread with a quit queued
    // in it.
    g_main_loop_run(loop_);
    if (bus_) {
      // The connection is closed while its context still exists, and the interface descriptions
      // that Introspect uses go after it. The context must be popped on the thread that pushed it.
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
    if (info_) g_dbus_node_info_unref(info_);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  // ---- the objects ----

  static gchar** Enumerate(GDBusConnection*, const gchar*, const gchar*, gpointer) { return g_new0(gchar*, 1); }

  // Tells GDBus which interface the object at a path has. "/org/freedesktop/secrets/prompt/1" is
  // cut to "prompt/1" and gets the Prompt interface; the bare root becomes empty and is the
  // service. "aliases/default" is a collection only while the keyring exists, and a path that
  // matches nothing gets an empty list.
  static GDBusInterfaceInfo** Introspect(GDBusConnection*, const gchar*, const gchar* at, const gchar* node,
                                         gpointer data) {
    auto* self = static_cast<SecretServiceStandIn*>(data);
    GPtrArray* found = g_ptr_array_new();
    // The object's path below the service's, as "prompt/1" or "collection/login/2" (the
    // path given is the object's own).
    (void)node;
    std::string path = std::string(at).substr(std::string(kRoot).size());
    if (!path.empty() && path[0] == '/') path.erase(0, 1);
    const char* name = path.empty()                       ? "org.freedesktop.Secret.Service"
                       : path.rfind("prompt/", 0) == 0    ? "org.freedesktop.Secret.Prompt"
                       : path.rfind("session/", 0) == 0   ? "org.freedesktop.Secret.Session"
                       : path == "collection/login" || (path == "aliases/default" && self->HasKeyring())
                                                          ? "org.freedesktop.Secret.Collection"
                       : path.rfind("collection/login/", 0) == 0 ? "org.freedesktop.Secret.Item"
                                                          : nullptr;
    if (name)
      if (GDBusInterfaceInfo* i = g_dbus_node_info_lookup_interface(self->info_, name))
        g_ptr_array_add(found, g_dbus_interface_info_ref(i));
    // GDBus takes over this null-terminated array and drops a reference on each entry, which is
    // why the entry above was added with a reference of its own.
    g_ptr_array_add(found, nullptr);
    return reinterpret_cast<GDBusInterfaceInfo**>(g_ptr_array_free(found, FALSE));
  }

  static const GDBusInterfaceVTable* Dispatch(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                              gpointer* userData, gpointer data) {
    // One table serves all objects, since Call and Property receive the path and tell them apart.
    // It is static because GDBus uses the pointer after Dispatch has returned. There is no setter,
    // as the declared properties are read-only.
    static const GDBusInterfaceVTable vtable = {&SecretServiceStandIn::Call, &SecretServiceStandIn::Property, nullptr, {}};
    *userData = data;
    return &vtable;
  }

  static GVariant* Property(GDBusConnection*, const gchar*, const gchar* path, const gchar* interface,
                            const gchar* property, GError**, gpointer data) {
    auto* self = static_cast<SecretServiceStandIn*>(data);
    // Held until the return, because the answers are built straight from keyring_ and items_,
    // which the test's thread may reset meanwhile.
    std::lock_guard<std::mutex> hold(self->mutex_);
    const std::string p = path, i = interface, name = property;
    if (i == "org.freedesktop.Secret.Service" && name == "Collections") {
      GVariantBuilder paths;
      g_variant_builder_init(&paths, G_VARIANT_TYPE("ao"));
      // Before the keyring is made the list is empty, which is how a client sees a desktop without
      // one.
      if (self->keyring_) g_variant_builder_add(&paths, "o", kCollection);
      return g_variant_builder_end(&paths);
    }
    if (i == "org.freedesktop.Secret.Collection") {
      if (name == "Items") {
        GVariantBuilder paths;
        g_variant_builder_init(&paths, G_VARIANT_TYPE("ao"));
        for (const auto& [itemPath, item] : self->items_) g_variant_builder_add(&paths, "o", itemPath.c_str());
        return g_variant_builder_end(&paths);
      }
      if (name == "Label") return g_variant_new_string("Login");
      if (name == "Locked") return g_variant_new_boolean(FALSE);
      if (name == "Created" || name == "Modified") return g_variant_new_uint64(0);
    }
    if (i == "org.freedesktop.Secret.Item") {
      // Introspect gives the Item interface to any path below the keyring, so the item may be
      // missing, for instance after a Delete. It then reads as unlocked, with an empty label and
      // no attributes.
      const auto found = self->items_.find(p);
      if (name == "Locked") return g_variant_new_boolean(FALSE);
      if (name == "Label") return g_variant_new_string(found != self->items_.end() ? found->second.label.c_str() : "");
      if (name == "Attributes") {
        GVariantBuilder attributes;
        g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
        if (found != self->items_.end()) {
          g_variant_builder_add(&attributes, "{ss}", "name", found->second.name.c_str());
          // Item keeps just the name attribute, so the schema is given back as a fixed value under
          // the key where libsecret puts a schema's name.
          g_variant_builder_add(&attributes, "{ss}", "xdg:schema", "org.clipvane.Password");
        }
        return g_variant_builder_end(&attributes);
      }
      if (name == "Created" || name == "Modified") return g_variant_new_uint64(0);
    }
    if (i == "org.freedesktop.Secret.Session") return nullptr;
    return nullptr;
  }

  static void Call(GDBusConnection*, const gchar*, const gchar* path, const gchar* interface, const gchar* method,
                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    static_cast<SecretServiceStandIn*>(data)->Handle(path, interface, method, parameters, invocation);
  }

  // Each way through must answer the invocation exactly once: the return functions take over its
  // reference, so a second answer would touch a freed object, and none would leave the client
  // waiting for its timeout. Replies go out from the service thread.
  void Handle(const std::string& path, const std::string& interface, const std::string& method, GVariant* parameters,
              GDBusMethodInvocation* invocation) {
    if (interface == "org.freedesktop.Secret.Service") {
      if (method == "OpenSession") {
        const gchar* algorithm = nullptr;
        GVariant* input = nullptr;
        // "&s" borrows the text from the parameters, while "v" hands over a reference that has to
        // be released below.
        g_variant_get(parameters, "(&sv)", &algorithm, &input);
        const bool plain = g_strcmp0(algorithm, "plain") == 0;
        g_variant_unref(input);
        // libsecret asks for an encrypted session first and takes NotSupported as the sign to try
        // again with "plain".
        if (!plain) {
          g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported",
                                                     "only the plain session");
          return;
        }
        // Nothing is kept for a session, so all clients can share this one path and Close has
        // nothing to undo.
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(vo)", g_variant_new_string(""), "/org/freedesktop/secrets/session/1"));
        return;
      }
      if (method == "ReadAlias") {
        std::lock_guard<std::mutex> hold(mutex_);
        // "/" is the protocol's way to say that there is no such object. The alias asked for is
        // not looked at: each one leads to the same keyring.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", keyring_ ? kCollection : "/"));
        return;
      }
      if (method == "CreateCollection") {
        // No keyring yet: the user is asked for the new keyring's password.
        std::string prompt;
        {
          std::lock_guard<std::mutex> hold(mutex_);
          if (keyring_) {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(oo)", kCollection, "/"));
            return;
          }
          // The reply pairs a collection with a prompt, and one of the two is "/": here ("/",
          // ".../prompt/1"), and (the keyring, "/") when it exists already. The path stays pending
          // until the client calls Prompt; another CreateCollection before that replaces it with
          // the next number.
          prompt = std::string(kRoot) + "/prompt/" + std::to_string(++promptNumber_);
          pendingPrompt_ = prompt;
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(oo)", "/", prompt.c_str()));
        return;
      }
      if (method == "SearchItems") {
        GVariant* wanted = nullptr;
        g_variant_get(parameters, "(@a{ss})", &wanted);
        const gchar* name = nullptr;
        // Without a "name" in the search, all items match. The name points into the wanted
        // attributes, so these are released only after the loop.
        const bool byName = g_variant_lookup(wanted, "name", "&s", &name);
        GVariantBuilder unlocked, locked;
        g_variant_builder_init(&unlocked, G_VARIANT_TYPE("ao"));
        g_variant_builder_init(&locked, G_VARIANT_TYPE("ao"));
        {
          std::lock_guard<std::mutex> hold(mutex_);
          for (const auto& [itemPath, item] : items_)
            if (!byName || item.name == name) g_variant_builder_add(&unlocked, "o", itemPath.c_str());
        }
        g_variant_unref(wanted);
        // The locked list stays empty, as nothing in this keyring is ever locked. g_variant_new
        // uses up both builders.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(aoao)", &unlocked, &locked));
        return;
      }
      if (method == "Unlock") {
        GVariant* objects = nullptr;
        g_variant_get(parameters, "(@ao)", &objects);
        // The paths come back as unlocked just as they were given, known or not, and "/" says that
        // no prompt is needed.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(@aoo)", objects, "/"));
        return;
      }
      if (method == "GetSecrets") {
        GVariantIter* items = nullptr;
        const gchar* session = nullptr;
        g_variant_get(parameters, "(ao&o)", &items, &session);
        GVariantBuilder secrets;
        g_variant_builder_init(&secrets, G_VARIANT_TYPE("a{o(oayays)}"));
        const gchar* itemPath = nullptr;
        {
          std::lock_guard<std::mutex> hold(mutex_);
          while (g_variant_iter_loop(items, "&o", &itemPath)) {
            const auto found = items_.find(itemPath);
            // An unknown path is left out of the answer instead of failing the whole call.
            // Continuing is fine for the iterator, because "&o" only borrows the path.
            if (found == items_.end()) continue;
            g_variant_builder_add(&secrets, "{o@(oayays)}", itemPath, SecretValue(session, found->second.secret));
          }
        }
        g_variant_iter_free(items);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a{o(oayays)})", g_variant_builder_end(&secrets)));
        return;
      }
    }
    if (interface == "org.freedesktop.Secret.Prompt" && method == "Prompt") {
      {
        std::lock_guard<std::mutex> hold(mutex_);
        openPrompt_ = path;
        ++prompts_;
      }
      // Wakes WaitForPrompt before the reply is sent. An Answer given right away still cannot
      // overtake the reply, because Complete runs on this same thread after Handle returns. The
      // reply says just that the prompt is shown; its outcome follows as the Completed signal.
      changed_.notify_all();
      g_dbus_method_invocation_return_value(invocation, nullptr);
      return;
    }
    if (interface == "org.freedesktop.Secret.Prompt" && method == "Dismiss") {
      // The method call is answered first and the Completed signal follows, the same one that
      // Answer(true) leads to.
      g_dbus_method_invocation_return_value(invocation, nullptr);
      Complete(true);
      return;
    }
    if (interface == "org.freedesktop.Secret.Collection" && method == "CreateItem") {
      GVariant* properties = nullptr;
      GVariant* secret = nullptr;
      gboolean replace = FALSE;
      g_variant_get(parameters, "(@a{sv}@(oayays)b)", &properties, &secret, &replace);
      Item item;
      GVariant* attributes = g_variant_lookup_value(properties, "org.freedesktop.Secret.Item.Attributes", G_VARIANT_TYPE("a{ss}"));
      const gchar* name = nullptr;
      // The borrowed text is copied into the item before the attributes that hold it are released.
      if (attributes && g_variant_lookup(attributes, "name", "&s", &name)) item.name = name;
      if (attributes) g_variant_unref(attributes);
      const gchar* label = nullptr;
      if (g_variant_lookup(properties, "org.freedesktop.Secret.Item.Label", "&s", &label)) item.label = label;
      // A secret is the tuple (session, parameters, value, content type), so child 2 holds the
      // secret's bytes.
      GVariant* value = g_variant_get_child_value(secret, 2);
      gsize length = 0;
      const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(value, &length, 1));
      // The length is given so that zero bytes inside the secret are kept. An empty array may come
      // back as a null pointer, and the empty text then stands in with length 0.
      item.secret.assign(bytes ? bytes : "", length);
      g_variant_unref(value);
      g_variant_unref(secret);
      g_variant_unref(properties);
      std::string itemPath;
      {
        std::lock_guard<std::mutex> hold(mutex_);
        // A store under a name already kept goes to that item's path, whatever the replace flag
        // says. Two stores of the same name give one item at ".../login/1" and a stores_ of 2.
        for (const auto& [p, kept] : items_)
          if (kept.name == item.name) itemPath = p;
        if (itemPath.empty()) itemPath = std::string(kCollection) + "/" + std::to_string(++itemNumber_);
        items_[itemPath] = item;
        ++stores_;
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(oo)", itemPath.c_str(), "/"));
      return;
    }
    if (interface == "org.freedesktop.Secret.Item" && method == "Delete") {
      {
        std::lock_guard<std::mutex> hold(mutex_);
        // Erasing a path that is not kept does nothing, and the client gets the same answer: "/",
        // no prompt needed.
        items_.erase(path);
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", "/"));
      return;
    }
    if (interface == "org.freedesktop.Secret.Item" && method == "GetSecret") {
      const gchar* session = nullptr;
      g_variant_get(parameters, "(&o)", &session);
      // Held until the reply is built, because found points into items_. Unlike GetSecrets, a
      // missing item is an error here, since the reply has room for exactly one secret.
      std::lock_guard<std::mutex> hold(mutex_);
      const auto found = items_.find(path);
      if (found == items_.end()) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.Secret.Error.NoSuchObject", "no item");
        return;
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@(oayays))", SecretValue(session, found->second.secret)));
      return;
    }
    if (interface == "org.freedesktop.Secret.Session" && method == "Close") {
      g_dbus_method_invocation_return_value(invocation, nullptr);
      return;
    }
    // A method added to kInterfaces without a branch above ends here, so its caller gets an error
    // instead of no answer.
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                               (interface + "." + method + " is not known here").c_str());
  }

  // Builds the protocol's secret tuple. The second field is empty because a plain session has no
  // encryption parameters. The bytes are copied, so the result does not depend on the item, and
  // its floating reference is taken by the g_variant call it is passed to.
  static GVariant* SecretValue(const char* session, const std::string& secret) {
    return g_variant_new("(o@ay@ays)", session,
                         g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                         g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, secret.data(), secret.size(), 1),
                         "text/plain");
  }

  // On the service's thread: the open prompt ends.
  void Complete(bool dismissed) {
    std::string prompt;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      // The pending path is used when the answer comes before the client has called Prompt, so
      // that a client already listening on that path still gets its signal.
      prompt = openPrompt_.empty() ? pendingPrompt_ : openPrompt_;
      openPrompt_.clear();
      pendingPrompt_.clear();
      // Set before the signal goes out, so that a client which looks for the keyring on Completed
      // finds it. This also happens when no prompt is waiting: Answer(false) then just makes the
      // keyring.
      if (!dismissed) keyring_ = true;
    }
    changed_.notify_all();
    if (prompt.empty() || !bus_) return;
    // The signal carries (true, "/") for a dismissed prompt and (false, the keyring's path) for a
    // made one, the path wrapped in a variant. It names no receiver, so it goes to whoever
    // subscribed to that path.
    GVariant* result = g_variant_new_object_path(dismissed ? "/" : kCollection);
    g_dbus_connection_emit_signal(bus_, nullptr, prompt.c_str(), "org.freedesktop.Secret.Prompt", "Completed",
                                  g_variant_new("(bv)", dismissed, result), nullptr);
  }

  // GDBus checks calls against this text before they reach Call, and refuses unknown methods and
  // wrong argument types. The g_variant_get formats in Handle rely on that, so a signature changed
  // here must be changed there too.
  static constexpr const char* kInterfaces =
      "<node>"
      "<interface name='org.freedesktop.Secret.Service'>"
      "<method name='OpenSession'><arg name='algorithm' type='s' direction='in'/><arg name='input' type='v' direction='in'/>"
      "<arg name='output' type='v' direction='out'/><arg name='result' type='o' direction='out'/></method>"
      "<method name='CreateCollection'><arg name='properties' type='a{sv}' direction='in'/><arg name='alias' type='s' direction='in'/>"
      "<arg name='collection' type='o' direction='out'/><arg name='prompt' type='o' direction='out'/></method>"
      "<method name='SearchItems'><arg name='attributes' type='a{ss}' direction='in'/>"
      "<arg name='unlocked' type='ao' direction='out'/><arg name='locked' type='ao' direction='out'/></method>"
      "<method name='Unlock'><arg name='objects' type='ao' direction='in'/>"
      "<arg name='unlocked' type='ao' direction='out'/><arg name='prompt' type='o' direction='out'/></method>"
      "<method name='GetSecrets'><arg name='items' type='ao' direction='in'/><arg name='session' type='o' direction='in'/>"
      "<arg name='secrets' type='a{o(oayays)}' direction='out'/></method>"
      "<method name='ReadAlias'><arg name='name' type='s' direction='in'/><arg name='collection' type='o' direction='out'/></method>"
      "<property name='Collections' type='ao' access='read'/>"
      "</interface>"
      "<interface name='org.freedesktop.Secret.Collection'>"
      "<method name='CreateItem'><arg name='properties' type='a{sv}' direction='in'/><arg name='secret' type='(oayays)' direction='in'/>"
      "<arg name='replace' type='b' direction='in'/><arg name='item' type='o' direction='out'/><arg name='prompt' type='o' direction='out'/></method>"
      "<property name='Items' type='ao' access='read'/><property name='Label' type='s' access='read'/>"
      "<property name='Locked' type='b' access='read'/><property name='Created' type='t' access='read'/>"
      "<property name='Modified' type='t' access='read'/>"
      "</interface>"
      "<interface name='org.freedesktop.Secret.Item'>"
      "<method name='Delete'><arg name='prompt' type='o' direction='out'/></method>"
      "<method name='GetSecret'><arg name='session' type='o' direction='in'/><arg name='secret' type='(oayays)' direction='out'/></method>"
      "<property name='Locked' type='b' access='read'/><property name='Attributes' type='a{ss}' access='read'/>"
      "<property name='Label' type='s' access='read'/><property name='Created' type='t' access='read'/>"
      "<property name='Modified' type='t' access='read'/>"
      "</interface>"
      "<interface name='org.freedesktop.Secret.Session'><method name='Close'/></interface>"
      "<interface name='org.freedesktop.Secret.Prompt'>"
      "<method name='Prompt'><arg name='window-id' type='s' direction='in'/></method><method name='Dismiss'/>"
      "<signal name='Completed'><arg name='dismissed' type='b'/><arg name='result' type='v'/></signal>"
      "</interface>"
      "</node>";

  std::string address_;
  // Started in the constructor's body, when the members declared below it have been initialized
  // and Run can use them.
  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* info_ = nullptr;
  bool serving_ = false;
  // Guards the fields below it; the pointers and serving_ above are settled before the constructor
  // returns.
  std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false;
  bool keyring_ = false;
  // promptNumber_ and itemNumber_ only make new paths, while prompts_ and stores_ are the counts a
  // test reads and Reset clears.
  int promptNumber_ = 0, prompts_ = 0, stores_ = 0, itemNumber_ = 0;
  // The path handed out by CreateCollection, and the one the client has called Prompt on; empty
  // means none. Complete clears both.
  std::string pendingPrompt_, openPrompt_;
  // Keyed by the item's full object path, so the path of a call finds its item directly.
  std::map<std::string, Item> items_;
};

}  // namespace cv::test
