// One OpenFile exchange per call, on the dialog's worker thread with a GLib main context of its own: the
// Response signal is subscribed before the call (its path is known from our unique name and a fresh
// token), the call returns the request's handle, and the loop runs until the signal, the portal leaving
// the bus, or the dialog closing.
#include "quarro/platform/desktop/PortalFileDialog.hpp"

#include <gio/gio.h>

#include <atomic>
#include <mutex>

#include "quarro/platform/dispatch/ConcurrentQueue.hpp"

namespace quarro::platform::desktop {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
// Limits only the OpenFile call, which returns a request handle; the user's time in the chooser is
// not limited by it.
constexpr int kCallTimeoutMs = 30'000;

template <class T>
struct GObjectDeleter {
  void operator()(T* object) const { g_object_unref(object); }
};
using ConnectionPtr = std::unique_ptr<GDBusConnection, GObjectDeleter<GDBusConnection>>;

// Owns the GError that GLib calls fill in. GLib wants the pointer to be null on entry, so one
// instance can serve several calls only as long as the code stops at the first that fails, as
// exchange does.
struct ErrorPtr {
  GError* error = nullptr;
  ~ErrorPtr() { g_clear_error(&error); }
  std::string message() const { return error ? error->message : "unknown error"; }
};

FileDialogError unavailable(std::string why) {
  return {FileDialogErrorCode::unavailable, "The desktop's file chooser is not available: " + why};
}

// A remote error that means "nobody here answers OpenFile".
bool isMissingPortal(GError* error) {
  if (!g_dbus_error_is_remote_error(error)) return false;
  char* name = g_dbus_error_get_remote_error(error);
  std::string remote = name ? name : "";
  g_free(name);
  return remote == "org.freedesktop.DBus.Error.ServiceUnknown" ||
         remote == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
         remote == "org.freedesktop.DBus.Error.UnknownMethod" ||
         remote == "org.freedesktop.DBus.Error.UnknownInterface" ||
         remote == "org.freedesktop.DBus.Error.UnknownObject";
}

// Builds one named filter holding every allowed type; the 1 marks an entry as a MIME type rather
// than a glob pattern. The result is a floating reference that the container it is put into takes
// over, so each use needs a fresh call.
GVariant* filterOf(const OpenPanelOptions& options) {
  GVariantBuilder patterns;
  g_variant_builder_init(&patterns, G_VARIANT_TYPE("a(us)"));
  for (const auto& type : options.allowedContentTypes)
    g_variant_builder_add(&patterns, "(us)", 1u, type.c_str());
  return g_variant_new("(s@a(us))", options.filterName.c_str(), g_variant_builder_end(&patterns));
}

GVariant* optionsOf(const OpenPanelOptions& options, const std::string& token) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&builder, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&builder, "{sv}", "modal", g_variant_new_boolean(TRUE));
  g_variant_builder_add(&builder, "{sv}", "multiple", g_variant_new_boolean(options.allowsMultipleSelection));
  g_variant_builder_add(&builder, "{sv}", "directory", g_variant_new_boolean(options.choosesFolders));
  // Without allowed types both filter keys are left out, so the chooser shows every file. When
  // present, current_filter has to equal an entry of filters, hence the same function builds both.
  if (!options.allowedContentTypes.empty()) {
    GVariantBuilder filters;
    g_variant_builder_init(&filters, G_VARIANT_TYPE("a(sa(us))"));
    g_variant_builder_add_value(&filters, filterOf(options));
    g_variant_builder_add(&builder, "{sv}", "filters", g_variant_builder_end(&filters));
    g_variant_builder_add(&builder, "{sv}", "current_filter", filterOf(options));
  }
  return g_variant_builder_end(&builder);
}

// What the Response signal said, filled on the worker thread.
struct Response {
  bool arrived = false;
  // Starts as neither 0 (chosen) nor 1 (cancelled), so an exchange that ends without a signal
  // cannot be taken for an answer.
  guint32 code = 2;
  std::vector<std::filesystem::path> paths;
  GMainLoop* loop = nullptr;
};

// Runs from the main loop in exchange; `data` is the Response on that function's stack. It stores
// the code and paths, then quits the loop so that exchange can go on.
void onResponse(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                gpointer data) {
  auto* response = static_cast<Response*>(data);
  // The format string below must match the value's type exactly, so a signal of another shape is
  // ignored.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
  GVariant* results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &response->code, &results);
  // Null when the key is absent or not a string array, as may happen on a cancel; the paths then
  // stay empty.
  GVariant* uris = g_variant_lookup_value(results, "uris", G_VARIANT_TYPE_STRING_ARRAY);
  if (uris) {
    gsize count = 0;
    const char** list = g_variant_get_strv(uris, &count);
    for (gsize i = 0; i < count; ++i) {
      // Only local files can be opened by path; anything else is left out.
      if (char* file = g_filename_from_uri(list[i], nullptr, nullptr)) {
        response->paths.emplace_back(file);
        g_free(file);
      }
    }
    // Only the array is ours to free. Its strings belong to `uris`, which therefore has to live
    // until the loop above is done.
    g_free(list);
    g_variant_unref(uris);
  }
  g_variant_unref(results);
  response->arrived = true;
  g_main_loop_quit(response->loop);
}

// Leaves `arrived` false, which is how exchange tells a vanished portal from an answer.
void onPortalVanished(GDBusConnection*, const char*, gpointer data) {
  g_main_loop_quit(static_cast<Response*>(data)->loop);
}

// Rewrites a unique bus name the way the portal does for its request paths: ":1.42" becomes
// "1_42".
std::string senderPart(const char* uniqueName) {
  std::string sender = uniqueName && uniqueName[0] == ':' ? uniqueName + 1 : (uniqueName ? uniqueName : "");
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  return sender;
}

}  // namespace

struct PortalFileDialog::State {
  std::optional<std::string> busAddress;
  std::atomic<unsigned> nextToken{0};

  // The exchange in progress, so that closing the dialog can end it.
  std::mutex mutex;
  // Set only while exchange waits for the user, and guarded by `mutex`. There is room for one
  // loop, so two exchanges on the same state must not overlap.
  GMainLoop* loop = nullptr;
  bool closing = false;

  FileDialogResult exchange(const OpenPanelOptions& options);
};

// Blocks the calling thread until the user answers, so it belongs on the worker. From the creation
// of the response loop on, clean-up is done by hand at the end: a return added in between would
// leave GLib callbacks pointing at a dead stack frame.
FileDialogResult PortalFileDialog::State::exchange(const OpenPanelOptions& options) {
  ErrorPtr error;
  std::string address;
  if (busAddress) {
    address = *busAddress;
  } else {
    char* found = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error.error);
    if (!found) return std::unexpected(unavailable("no session bus (" + error.message() + ")"));
    address = found;
    g_free(found);
  }

  GMainContext* context = g_main_context_new();
  // GLib delivers signal and name-watch callbacks to the context that is the thread's default when
  // they are registered, so this has to come before both registrations.
  g_main_context_push_thread_default(context);
  // Declared before the connection so that it is destroyed after it; the context outlives the
  // connection on early returns too.
  struct PopContext {
    GMainContext* context;
    ~PopContext() {
      g_main_context_pop_thread_default(context);
      g_main_context_unref(context);
    }
  } popContext{context};

  // A private connection rather than GLib's shared one, so closing it at the end affects no other
  // user of the bus in this process. The message-bus flag makes it register with the bus, which
  // gives it the unique name used below.
  ConnectionPtr connection(g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error.error));
  if (!connection)
    return std::unexpected(unavailable("the session bus does not answer (" + error.message() + ")"));

  Response response;
  response.loop = g_main_loop_new(context, FALSE);
  // The counter keeps tokens of one dialog apart. With process 4321 and unique name ":1.42", the
  // first token is "quarro4321_0" and the path ends in "/request/1_42/quarro4321_0".
  std::string token = "quarro" + std::to_string(::getpid()) + "_" + std::to_string(nextToken++);
  std::string requestPath = std::string(kPortalPath) + "/request/" +
                            senderPart(g_dbus_connection_get_unique_name(connection.get())) + "/" + token;
  auto subscribe = [&](const std::string& path) {
    return g_dbus_connection_signal_subscribe(connection.get(), kPortal, "org.freedesktop.portal.Request",
                                              "Response", path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                              onResponse, &response, nullptr);
  };
  guint subscription = subscribe(requestPath);
  guint watch = g_bus_watch_name_on_connection(connection.get(), kPortal, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                               nullptr, onPortalVanished, &response, nullptr);

  // Waits for the reply without running `context`, so a Response that comes in early stays queued
  // until the loop below runs.
  GVariant* reply = g_dbus_connection_call_sync(
      connection.get(), kPortal, kPortalPath, "org.freedesktop.portal.FileChooser", "OpenFile",
      g_variant_new("(ss@a{sv})", "", options.title.c_str(), optionsOf(options, token)),
      G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error.error);

  std::optional<FileDialogResult> outcome;
  if (!reply) {
    outcome =
        isMissingPortal(error.error)
            ? std::unexpected(unavailable("no portal on the session bus"))
            : std::unexpected(FileDialogError{FileDialogErrorCode::failed,
                                              "The file chooser could not be opened: " + error.message()});
  } else {
    const char* handle = nullptr;
    // `handle` points into `reply`, so the reply is released only after the path has been compared
    // and subscribed to.
    g_variant_get(reply, "(&o)", &handle);
    // Portals older than the handle token pick their own path.
    if (handle && requestPath != handle) {
      g_dbus_connection_signal_unsubscribe(connection.get(), subscription);
      subscription = subscribe(handle);
    }
    g_variant_unref(reply);
    {
      std::lock_guard lock(mutex);
      // If the dialog began closing while OpenFile was pending, `loop` stays null and the wait is
      // skipped.
      loop = closing ? nullptr : response.loop;
    }
    if (loop) g_main_loop_run(response.loop);
    bool closed = false;
    {
      std::lock_guard lock(mutex);
      // Cleared under the lock before the loop is released below, so the destructor cannot quit a
      // loop that is gone.
      loop = nullptr;
      closed = closing;
    }
    // The order matters. Closing without a signal leaves the code at 2, passes the first two tests
    // and ends as a cancel, while a choice that arrived before closing is still returned. A
    // Response with code 2 on an open dialog is a failure.
    if (!response.arrived && !closed) {
      outcome = std::unexpected(FileDialogError{FileDialogErrorCode::failed, "The file chooser went away."});
    } else if (response.code == 0) {
      outcome = std::move(response.paths);
    } else if (response.code == 1 || closed) {
      outcome = std::vector<std::filesystem::path>{};  // cancelled
    } else {
      outcome = std::unexpected(
          FileDialogError{FileDialogErrorCode::failed, "The file chooser ended unexpectedly."});
    }
  }
  // Both callbacks hold the address of `response` and quit its loop, so they are removed before
  // the loop is released and before the context is run again.
  g_dbus_connection_signal_unsubscribe(connection.get(), subscription);
  g_bus_unwatch_name(watch);
  g_main_loop_unref(response.loop);
  g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
  // Let the connection finish what it queued on this context before the context goes.
  while (g_main_context_iteration(context, FALSE)) {
  }
  return std::move(*outcome);
}

PortalFileDialog::PortalFileDialog(std::optional<std::string> busAddress)
    : state_(std::make_shared<State>()),
      worker_(std::make_unique<dispatch::ConcurrentQueue>("app.quarro.desktop.chooser", 1)) {
  // Exchanges read the address without the lock, so it is set here, before any can start, and not
  // changed afterwards.
  state_->busAddress = std::move(busAddress);
}

// `closing` is never reset, so exchanges that reach their wait later see it as well. The lock is
// released before waiting for the worker, since a finishing exchange needs the same mutex and
// would otherwise deadlock.
PortalFileDialog::~PortalFileDialog() {
  {
    std::lock_guard lock(state_->mutex);
    state_->closing = true;
    if (state_->loop) g_main_loop_quit(state_->loop);
  }
  worker_.reset();  // waits for the exchange, which now ends at once
}

dispatch::Async<FileDialogResult> PortalFileDialog::chooseFiles(OpenPanelOptions options) {
  // Named first (a g++ 12 coroutine pitfall); only the shared state is used once the exchange runs.
  auto exchange = [state = state_, options = std::move(options)] { return state->exchange(options); };
  co_return co_await worker_->run(std::move(exchange));
}

}  // namespace quarro::platform::desktop
