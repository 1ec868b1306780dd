// Backend selection. The probe runs on a thread of its own so that a bus that never answers cannot hold
// the caller past its time limit; that thread ends once its cancelled D-Bus calls return.
#include "quarro/platform/keychain/KeychainFactory.hpp"

#include <gio/gio.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "quarro/platform/keychain/FileKeychain.hpp"
#include "quarro/platform/keychain/SecretServiceKeychain.hpp"

namespace quarro::platform::keychain {
namespace {

// Chooses between the Secret Service and the file keychain by asking the session bus whether the
// service replies. secretServiceAnswers finds a bus address, starts runProbe on a detached thread
// and waits for its result or the time limit. The two share this state through a shared_ptr, so it
// outlives whichever side finishes first. The mutex guards both flags, and the cancellable lets
// the waiting side stop the worker's calls.
struct Probe {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  bool answered = false;
  GCancellable* cancellable = g_cancellable_new();
  ~Probe() { g_object_unref(cancellable); }
};

// The address of a session bus that already runs, or empty. Never one that would start a bus.
std::string existingSessionBus() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
    std::string a = address;
    // A set variable settles the matter: an autolaunch address gives no bus at all, without a look
    // at XDG_RUNTIME_DIR.
    if (a.rfind("autolaunch:", 0) == 0) return {};
    return a;
  }
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    std::string socket = std::string(runtime) + "/bus";
    struct stat st {};
    // With XDG_RUNTIME_DIR at /run/user/1000 and a socket there named bus, the result is
    // unix:path=/run/user/1000/bus.
    if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return "unix:path=" + socket;
  }
  return {};
}

void runProbe(const std::shared_ptr<Probe>& probe, const std::string& address, int timeoutMs) {
  bool answered = false;
  GError* error = nullptr;
  // Connecting takes no time limit, so against a silent peer the cancellable is what ends this
  // call.
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, probe->cancellable, &error);
  if (connection) {
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.DBus.Peer",
        "Ping", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, timeoutMs, probe->cancellable, &error);
    if (reply) {
      answered = true;
      g_variant_unref(reply);
    }
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
  }
  if (error) g_error_free(error);
  std::lock_guard lock(probe->mutex);
  probe->finished = true;
  probe->answered = answered;
  probe->done.notify_all();
}

}  // namespace

bool secretServiceAnswers(std::chrono::milliseconds timeout) {
  const std::string address = existingSessionBus();
  if (address.empty()) return false;
  auto probe = std::make_shared<Probe>();
  std::thread([probe, address, ms = static_cast<int>(timeout.count())] {
    runProbe(probe, address, ms);
  }).detach();
  std::unique_lock lock(probe->mutex);
  // The predicate covers a worker that finished before the wait began, as well as spurious
  // wake-ups.
  if (!probe->done.wait_for(lock, timeout, [&] { return probe->finished; })) {
    // The worker still holds its own reference to the probe, so returning now is fine; it writes
    // its late result where nobody reads it.
    g_cancellable_cancel(probe->cancellable);
    return false;
  }
  return probe->answered;
}

std::shared_ptr<KeychainStore> makeKeychain(std::chrono::milliseconds probeTimeout) {
  if (secretServiceAnswers(probeTimeout)) return std::make_shared<SecretServiceKeychain>();
  return std::make_shared<FileKeychain>(FileKeychain::standardPath());
}

}  // namespace quarro::platform::keychain
