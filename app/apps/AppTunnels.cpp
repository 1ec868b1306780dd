// The tunnel registry: launching the tool per application and machine, following its lines and its end,
// and the one usage event of each launch.
#include "apps/AppTunnels.hpp"

#include <algorithm>

#include <boost/asio/post.hpp>
#include <boost/url/parse.hpp>
#include "quarro/platform/defaults/DefaultsStore.hpp"
#include "quarro/platform/desktop/BundledTool.hpp"
#include "quarro/platform/ui/DesktopOpener.hpp"

#include "auth/Analytics.hpp"
#include "orchestrator/AnalyticsIdentity.hpp"

namespace quarro::app {

namespace {

using platform::process::ExitStatus;
using platform::process::WatchedProcess;

// Workspace "w1" and machine "m1" give "w1/m1". The same string keys the published list and fills
// Key::machine, so both must be built here.
std::string tunnelKey(const std::string& workspace, const std::string& machine) {
  return workspace + "/" + machine;
}

bool isLoopbackHost(const boost::urls::url_view& url) {
  switch (url.host_type()) {
    case boost::urls::host_type::name:
      return url.host() == "localhost";
    case boost::urls::host_type::ipv4:
      return url.host_ipv4_address().is_loopback();
    case boost::urls::host_type::ipv6:
      return url.host_ipv6_address().is_loopback();
    default:
      return false;
  }
}

}  // namespace

AppTunnels::AppTunnels() : AppTunnels(Services{}) {}

AppTunnels::AppTunnels(Services services) : services_(std::move(services)) {}

AppTunnels::~AppTunnels() = default;

AppTunnels& AppTunnels::shared() {
  // Created on first use and never deleted, so no static destructor tears it down at exit;
  // children have to be ended through closeAll.
  static AppTunnels* registry = new AppTunnels();
  return *registry;
}

std::string AppTunnels::address(const std::string& url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return "localhost";
  std::string host =
      parsed->encoded_host().empty() ? std::string("localhost") : std::string(parsed->encoded_host());
  if (parsed->has_port()) host += ":" + std::string(parsed->port());
  return host;
}

bool AppTunnels::isLocalTunnelUrl(const std::string& url) {
  auto parsed = boost::urls::parse_uri(url);
  return parsed && parsed->scheme_id() == boost::urls::scheme::http && parsed->has_authority() &&
         isLoopbackHost(*parsed);
}

std::vector<AppTunnel> AppTunnels::tunnelsOf(const std::string& workspace, const std::string& machine) const {
  auto it = tunnels.get().find(tunnelKey(workspace, machine));
  return it == tunnels.get().end() ? std::vector<AppTunnel>{} : it->second;
}

// The pointer leads into the published map. set and removeEntry replace that map, so callers must
// be done with the pointer, or have copied from it, before they call either.
const AppTunnel* AppTunnels::tunnel(const std::string& app, const std::string& key) const {
  auto it = tunnels.get().find(key);
  if (it == tunnels.get().end()) return nullptr;
  for (const auto& t : it->second) {
    if (t.appId == app) return &t;
  }
  return nullptr;
}

// Changes a copy and assigns it once, so observers get one complete update. An application already
// listed is replaced in place, which keeps the order of first opening; a new one goes to the end.
void AppTunnels::set(AppTunnel entry, const std::string& key) {
  auto all = tunnels.get();
  auto& list = all[key];
  auto it =
      std::find_if(list.begin(), list.end(), [&](const AppTunnel& t) { return t.appId == entry.appId; });
  if (it != list.end())
    *it = std::move(entry);
  else
    list.push_back(std::move(entry));
  tunnels = std::move(all);
}

void AppTunnels::removeEntry(const std::string& app, const std::string& key) {
  auto all = tunnels.get();
  auto it = all.find(key);
  if (it == all.end()) return;
  std::erase_if(it->second, [&](const AppTunnel& t) { return t.appId == app; });
  // A machine without tunnels loses its key, so no empty lists remain in the map.
  if (it->second.empty()) all.erase(it);
  tunnels = std::move(all);
}

// False when the child was stopped, has ended or was replaced by a newer launch under the same
// key.
bool AppTunnels::isCurrent(const Key& key, std::uint64_t generation) const {
  auto it = processes_.find(key);
  return it != processes_.end() && it->second.generation == generation;
}

// Starts a child for the application, or shows the browser again when its tunnel is already open.
// In any other phase, Failed and Starting included, it begins a fresh launch that replaces a child
// still running.
void AppTunnels::open(const WorkstationApp& app, const std::string& workspace, const std::string& machine) {
  const std::string key = tunnelKey(workspace, machine);
  if (const AppTunnel* existing = tunnel(app.id, key)) {
    if (auto* open = std::get_if<AppTunnel::Open>(&existing->phase)) {
      if (isLocalTunnelUrl(open->url)) services_.openUrl(open->url);
      return;
    }
  }
  auto tool = services_.tool();
  if (!tool) {
    set({app.id, app.name, AppTunnel::Failed{"This build has no command-line tool."}}, key);
    return;
  }
  const Key childKey{key, app.id};
  stop(childKey);
  // A fresh attempt resets both flags, so this launch sends its own usage event and doesn't
  // inherit an earlier launch's installation.
  attempts_[childKey] = Attempt{workspace, machine, false, false};
  set({app.id, app.name, AppTunnel::Starting{}}, key);

  platform::process::LaunchOptions options;
  options.program = tool->string();
  // The workspace comes from the service: after "--" the tool never reads it as an option. The machine's
  // name is the value of --machine, which the tool takes as it is.
  options.arguments = {"open", app.id, "--install", "--machine", machine, "--", workspace};
  // The child sees only the variables that the environment service returns, not the app's own.
  options.inheritEnvironment = false;
  options.setEnvironment = services_.environment();
  options.standardInput = platform::process::Stdio::null;

  // The handlers carry this number. If launch 1 is replaced by launch 2, a line of launch 1 that
  // is still waiting on the main thread fails isCurrent and can't overwrite the new state.
  const std::uint64_t generation = nextGeneration_++;
  // Both buffers are shared with the handlers, which outlive this call.
  auto tail = std::make_shared<TailBuffer>();
  auto lines = std::make_shared<LineReader>();
  auto executor = platform::dispatch::guardedExecutor(services_.main->executor(), life_);
  // Each line and the end go to the main thread in the order read; the end comes after both pipes are read.
  WatchedProcess::Handlers handlers;
  handlers.onStandardError = [tail](std::string_view chunk) { tail->append(chunk); };
  handlers.onStandardOutput = [this, lines, executor, app, key, childKey,
                               generation](std::string_view chunk) {
    if (chunk.empty()) return;
    // The reader is kept between chunks because a chunk can end in the middle of a line. Lines
    // that don't parse as an event are skipped.
    for (const auto& line : lines->feed(chunk)) {
      auto event = TunnelEvent::parse(line);
      if (!event) continue;
      boost::asio::post(executor, [this, app, key, childKey, generation, event = std::move(*event)] {
        if (!isCurrent(childKey, generation)) return;  // a replaced child's news is old
        apply(event, app, key);
      });
    }
  };
  handlers.onExit = [this, tail, executor, childKey, generation](ExitStatus status) {
    boost::asio::post(executor, [this, tail, childKey, generation, status] {
      if (!isCurrent(childKey, generation)) return;
      finished(childKey, status, tail->text());
    });
  };
  auto started = WatchedProcess::start(options, std::move(handlers));
  if (!started) {
    set({app.id, app.name, AppTunnel::Failed{started.error().message}}, key);
    // No child exists, so no exit will follow; the failure has to be reported here.
    report(childKey, false);
    return;
  }
  // The handlers only post to the main thread, which is still busy in this method. The entry is
  // therefore in place before the first isCurrent check, even for a child that ends at once.
  processes_[childKey] = Child{generation, std::move(*started)};
}

// Turns one event into the tunnel's next phase. An event without a name keeps the name the caller
// gave, and an unknown event changes nothing.
void AppTunnels::apply(const TunnelEvent& event, const WorkstationApp& app, const std::string& key) {
  const std::string name = event.name.empty() ? app.name : event.name;
  const Key childKey{key, app.id};
  if (event.event == "installing") {
    // Remembered for the usage event, which is sent later, when the launch has opened or failed.
    if (auto it = attempts_.find(childKey); it != attempts_.end()) it->second.installed = true;
    set({app.id, name, AppTunnel::Installing{event.installing.value_or(name), event.download}}, key);
  } else if (event.event == "starting") {
    set({app.id, name, AppTunnel::Starting{}}, key);
  } else if (event.event == "open") {
    // An address that isn't plain HTTP to this computer never reaches the Open phase, so the card
    // can't offer it.
    if (!isLocalTunnelUrl(event.url)) return;
    set({app.id, name, AppTunnel::Open{event.url, address(event.url)}}, key);
    report(childKey, true);
  } else if (event.event == "error") {
    set({app.id, name, AppTunnel::Failed{event.error}}, key);
    report(childKey, false);
  }
}

// Runs for a child that ended by itself; stop clears the exit handler and removes the entry first,
// so a requested end doesn't come here.
void AppTunnels::finished(const Key& key, ExitStatus status, const std::string& stderrText) {
  processes_.erase(key);
  const AppTunnel* entry = tunnel(key.app, key.machine);
  if (!entry) return;
  // Status 0 and 9 both count as a quiet end. A Failed entry stays, so the message of an earlier
  // "error" event remains readable.
  if (status.number == 0 || status.number == 9) {
    // A quiet end: an open tunnel is gone, and a launch that never opened leaves no spinner behind.
    if (!std::holds_alternative<AppTunnel::Failed>(entry->phase)) removeEntry(key.app, key.machine);
    return;
  }
  // A tunnel that was open gets a fixed sentence. Otherwise the last line of the error output
  // explains the failure, and without one the name does: "Notes could not be opened."
  std::string message;
  if (std::holds_alternative<AppTunnel::Open>(entry->phase))
    message = "The connection closed.";
  else
    message = TailBuffer::lastLine(stderrText).value_or(entry->appName + " could not be opened.");
  set({entry->appId, entry->appName, AppTunnel::Failed{std::move(message)}}, key.machine);
  // Sends nothing if an "open" or "error" event was already reported for this launch.
  report(key, false);
}

void AppTunnels::report(const Key& key, bool ok) {
  auto it = attempts_.find(key);
  // The first outcome wins: a launch that opened and later lost its connection stays "ok".
  if (it == attempts_.end() || it->second.reported) return;
  it->second.reported = true;
  AnalyticsEvent::Params params;
  params.emplace("workspace_id", it->second.workspace);
  params.emplace("machine", it->second.machine);
  params.emplace("app", key.app);
  params.emplace("outcome", std::string(ok ? "ok" : "failed"));
  params.emplace("installed", std::int64_t{it->second.installed ? 1 : 0});
  services_.track("machine_app_open", std::move(params));
}

// Ends the child without touching the published list, so each caller settles the list itself: open
// sets Starting, close removes the entry and closeAll empties the map.
void AppTunnels::stop(const Key& key) {
  auto it = processes_.find(key);
  if (it == processes_.end()) return;
  // The process is moved out before the erase, which would otherwise destroy it before it was
  // asked to end. Erasing first also makes isCurrent false for lines already posted.
  auto child = std::move(it->second.process);
  processes_.erase(it);
  child->clearExitHandler();
  child->terminate();
  // Dropping the watcher ends a child that ignores the request, off this thread.
}

void AppTunnels::close(const std::string& app, const std::string& workspace, const std::string& machine) {
  const std::string key = tunnelKey(workspace, machine);
  stop(Key{key, app});
  removeEntry(app, key);
}

void AppTunnels::closeAll() {
  // The keys are copied first because stop erases from processes_, which would invalidate the
  // iterator of a loop over it.
  std::vector<Key> keys;
  for (const auto& [key, child] : processes_) keys.push_back(key);
  for (const auto& key : keys) stop(key);
  // Also drops entries without a child, such as failed launches.
  tunnels = {};
}

}  // namespace quarro::app
