// The fake runs its own GLib loop on a thread; replies and signals go out from there.
#include "FakePortal.hpp"

#include <gio/gio.h>

#include <future>
#include <mutex>
#include <thread>

namespace quarro::platform::desktop::testing {

namespace {

// Serves a file chooser object on a bus from a thread with its own GLib context, and lets the test
// thread script the answers. The constructor waits until the thread has connected, registered the
// object and asked for the name; after that each OpenFile call runs State::handle on that thread,
// which records the call, returns a request handle and may then emit a Response. The script and
// the recorded calls are shared between the two threads under State::mutex. The destructor stops
// the loop and joins the thread before the state is released.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.portal.FileChooser">
    <method name="OpenFile">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="s" name="title" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
  </interface>
</node>)";

// Expects an array of (name, patterns) pairs. The strings are borrowed from the variant and copied
// into the Filter, while the inner iterator is newly allocated in each round and has to be freed
// there.
std::vector<FakePortal::Filter> filtersOf(GVariant* list) {
  std::vector<FakePortal::Filter> filters;
  GVariantIter iter;
  g_variant_iter_init(&iter, list);
  const char* name = nullptr;
  GVariantIter* patterns = nullptr;
  while (g_variant_iter_next(&iter, "(&sa(us))", &name, &patterns)) {
    FakePortal::Filter filter{name, {}};
    guint32 kind = 0;
    const char* pattern = nullptr;
    while (g_variant_iter_next(patterns, "(u&s)", &kind, &pattern))
      filter.patterns.emplace_back(kind, pattern);
    g_variant_iter_free(patterns);
    filters.push_back(std::move(filter));
  }
  return filters;
}

}  // namespace

struct FakePortal::State {
  // Guards calls, respond, code and uris, which the test thread and the loop thread both use. The
  // connection is set before the loop runs, and ready is written once by the constructor, so
  // neither takes the lock.
  mutable std::mutex mutex;
  std::vector<Call> calls;
  // Until a script is set, a call is answered with code 0 and no URIs.
  bool respond = true;
  std::uint32_t code = 0;
  std::vector<std::string> uris;

  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  GDBusConnection* connection = nullptr;
  bool ready = false;
  std::thread thread;

  ~State() {
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }

  void handle(GDBusMethodInvocation* invocation, GVariant* parameters) {
    const char* parent = nullptr;
    const char* title = nullptr;
    GVariant* options = nullptr;
    // parent and title point into parameters and are not freed; options is a reference of its own,
    // released further down.
    g_variant_get(parameters, "(&s&s@a{sv})", &parent, &title, &options);
    Call call{parent, title};
    g_variant_lookup(options, "modal", "b", &call.modal);
    g_variant_lookup(options, "multiple", "b", &call.multiple);
    g_variant_lookup(options, "directory", "b", &call.directory);
    if (GVariant* filters = g_variant_lookup_value(options, "filters", G_VARIANT_TYPE("a(sa(us))"))) {
      call.filters = filtersOf(filters);
      g_variant_unref(filters);
    }
    if (GVariant* current = g_variant_lookup_value(options, "current_filter", G_VARIANT_TYPE("(sa(us))"))) {
      // filtersOf reads arrays, so the single filter is wrapped in a one-element array. The new
      // array is floating; sinking it gives a reference that the unref below can release.
      GVariant* asList = g_variant_new_array(nullptr, &current, 1);
      g_variant_ref_sink(asList);
      call.currentFilter = filtersOf(asList);
      g_variant_unref(asList);
      g_variant_unref(current);
    }
    const char* token = "t";
    g_variant_lookup(options, "handle_token", "&s", &token);
    // The request path is made from the caller's unique name and its token: sender ":1.42" with
    // token "abc" gives the path ending in "/request/1_42/abc". The dots must go because D-Bus
    // object paths do not allow them.
    std::string sender = g_dbus_method_invocation_get_sender(invocation) + 1;  // without the ":"
    for (char& c : sender) {
      if (c == '.') c = '_';
    }
    std::string handlePath = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
    // Copied now because returning the value gives up the invocation, and the sender's string with
    // it. The token is likewise borrowed from options, so the path is built before options is
    // released.
    std::string destination = g_dbus_method_invocation_get_sender(invocation);
    g_variant_unref(options);

    bool respond;
    std::uint32_t code;
    std::vector<std::string> uris;
    {
      // The call is recorded before any reply goes out, so a test that has its result also finds
      // the call in calls(). Copying the script here keeps the lock from being held during the
      // D-Bus calls.
      std::lock_guard lock(mutex);
      calls.push_back(std::move(call));
      respond = this->respond;
      code = this->code;
      uris = this->uris;
    }
    // The handle goes out before the signal on the same connection, so the caller receives them in
    // that order.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", handlePath.c_str()));
    if (!respond) return;
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE("a{sv}"));
    std::vector<const char*> list;
    for (const auto& uri : uris) list.push_back(uri.c_str());
    // The explicit length means the list needs no null terminator, and with no URIs it makes an
    // empty string array.
    g_variant_builder_add(&results, "{sv}", "uris",
                          g_variant_new_strv(list.data(), static_cast<gssize>(list.size())));
    g_dbus_connection_emit_signal(connection, destination.c_str(), handlePath.c_str(),
                                  "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(ua{sv})", code, &results), nullptr);
  }
};

namespace {

void onMethodCall(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                  GDBusMethodInvocation* invocation, gpointer data) {
  static_cast<FakePortal::State*>(data)->handle(invocation, parameters);
}

const GDBusInterfaceVTable kVTable = {onMethodCall, nullptr, nullptr, {}};

}  // namespace

FakePortal::FakePortal(const std::string& address) : state_(std::make_shared<State>()) {
  std::promise<bool> started;
  // The thread gets a plain pointer to the state, which stays valid because the destructor joins
  // the thread before state_ goes away.
  state_->thread = std::thread([state = state_.get(), address, &started] {
    // GDBus delivers method calls to the context that is the thread's default at registration, so
    // this has to come before the object is registered; otherwise the loop below would not see
    // them.
    g_main_context_push_thread_default(state->context);
    state->connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    bool ok = false;
    if (state->connection) {
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
      ok = g_dbus_connection_register_object(state->connection, "/org/freedesktop/portal/desktop",
                                             node->interfaces[0], &kVTable, state, nullptr, nullptr) > 0;
      // The registration holds its own reference to the interface description, so the node can go.
      g_dbus_node_info_unref(node);
      GVariant* owned = g_dbus_connection_call_sync(
          state->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u), G_VARIANT_TYPE("(u)"),
          G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      if (owned) {
        guint32 reply = 0;
        g_variant_get(owned, "(u)", &reply);
        // Any other reply means the name is not held by this connection, and ready() then returns
        // false.
        ok = ok && reply == 1;  // primary owner
        g_variant_unref(owned);
      } else {
        ok = false;
      }
    }
    // This releases the constructor; started is a local there, so the thread must not use it after
    // this line. The loop is entered only when every step above succeeded.
    started.set_value(ok);
    if (ok) g_main_loop_run(state->loop);
    if (state->connection) {
      g_dbus_connection_close_sync(state->connection, nullptr, nullptr);
      g_object_unref(state->connection);
    }
    while (g_main_context_iteration(state->context, FALSE)) {
    }
    g_main_context_pop_thread_default(state->context);
  });
  state_->ready = started.get_future().get();
}

FakePortal::~FakePortal() {
  // A quit that arrives before g_main_loop_run has begun would be lost, since run marks the loop
  // as running again. Queued on the context, the quit is carried out from inside the loop, so the
  // join below cannot hang on that race.
  g_main_context_invoke(
      state_->context,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      state_->loop);
  g_main_loop_quit(state_->loop);
  state_->thread.join();
}

bool FakePortal::ready() const {
  return state_->ready;
}

// Applies to calls handled from now on, and also ends the effect of answerNever().
void FakePortal::answer(std::uint32_t code, std::vector<std::string> uris) {
  std::lock_guard lock(state_->mutex);
  state_->respond = true;
  state_->code = code;
  state_->uris = std::move(uris);
}

// The method call itself still returns its handle; only the Response signal is held back.
void FakePortal::answerNever() {
  std::lock_guard lock(state_->mutex);
  state_->respond = false;
}

// Returns a copy, so the caller can look through it while the loop thread goes on recording.
std::vector<FakePortal::Call> FakePortal::calls() const {
  std::lock_guard lock(state_->mutex);
  return state_->calls;
}

}  // namespace quarro::platform::desktop::testing
