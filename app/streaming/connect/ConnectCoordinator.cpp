// The connect flow, its failures, disconnect, the status hook, and the reconnect answers.
#include "streaming/connect/ConnectCoordinator.hpp"

#include <algorithm>
#include <chrono>

#include "auth/DeviceID.hpp"
#include "models/MachineView.hpp"
#include "models/StreamProfile.hpp"
#include "streaming/host/SessionEndpoints.hpp"
#include "streaming/host/SessionHeld.hpp"
#include "workspaces/MachineEndpoints.hpp"
#include "workspaces/WorkspaceEndpoints.hpp"
#include "workspaces/WorkstationDetail.hpp"

namespace quarro::app {

namespace {

using platform::dispatch::Async;
using namespace std::chrono_literals;

std::string heldSentence(const std::optional<std::string>& machine) {
  return machine ? *machine + " is in use on another device." : "This workspace is in use on another device.";
}

// Turns an empty machine name into none, so the rest of the flow has a single way to say "the
// workspace itself".
std::optional<std::string> nonEmpty(const std::optional<std::string>& text) {
  return text && !text->empty() ? text : std::nullopt;
}

}  // namespace

ConnectServices ConnectServices::standard() {
  return ConnectServices{HostSessionServices::standard(), StreamServices::standard(),
                         [] { return DeviceID::current(); }, Analytics::shared()};
}

ConnectCoordinator::ConnectCoordinator(ConnectServices services)
    : connectingId(*this),
      presenting(*this, false),
      error(*this),
      env_(std::move(services)),
      stream_(std::make_unique<StreamController>(env_.stream)) {
  // Records the end of a stream that stops by itself. The guard keeps a late status change from
  // touching a destroyed coordinator.
  stream_->onStatusChanged = [this,
                              alive = platform::dispatch::LifetimeGuard(life_)](const StreamStatus& status) {
    if (!alive.alive()) return;
    if (status.is<StreamStatus::Terminated>()) endUsage(Analytics::StreamEnd::ended);
    if (status.is<StreamStatus::Failed>()) endUsage(Analytics::StreamEnd::failed);
  };
}

ConnectCoordinator::~ConnectCoordinator() {
  // Ending the life first makes the guards held by outstanding callbacks report dead; the two
  // hooks that capture this are then removed from the stream.
  life_.end();
  stream_->onStatusChanged = nullptr;
  stream_->refreshTarget = nullptr;
}

// Records an end at most once per stream, because the handle is cleared here. If a stream
// terminates and the user then disconnects, only "ended" is recorded.
void ConnectCoordinator::endUsage(Analytics::StreamEnd reason) {
  if (!analyticsStream_) return;
  if (env_.analytics) (*env_.analytics)->streamEnded(analyticsStream_, reason);
  analyticsStream_.reset();
}

// The release runs on after the lock object is gone; its task is kept so that the next connect can
// wait for it.
void ConnectCoordinator::stopLock() {
  if (!sessionLock_) return;
  pendingRelease_ = sessionLock_->stop();
  sessionLock_.reset();
}

// Runs in the background and holds its own reference to the pairing, so a later attempt can
// replace pairing_ meanwhile. The next connect joins the task before going on.
void ConnectCoordinator::cancelOnHost() {
  if (!pairing_) return;
  pendingCancel_ = platform::dispatch::spawn(
      env_.host.main->executor(),
      [pairing = pairing_]() -> Async<void> { co_await pairing->cancelHostSession(); });
}

// Prefers an app titled "desktop" in any letter case, else takes the first. With "Steam" and
// "Desktop" it picks the second; an empty list gives none.
std::optional<HostApp> ConnectCoordinator::chooseApp(const std::vector<HostApp>& apps) {
  auto desktop = std::find_if(apps.begin(), apps.end(), [](const HostApp& app) {
    std::string lowered = app.title;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered == "desktop";
  });
  if (desktop != apps.end()) return *desktop;
  if (apps.empty()) return std::nullopt;
  return apps.front();
}

// Ends an attempt before streaming: shows the sentence, releases the claim and lets a new connect
// begin. cancelLaunch is true only once a launch was tried, since before that there is no session
// of this attempt to cancel.
Async<void> ConnectCoordinator::fail(std::string sentence, bool cancelLaunch) {
  error = std::move(sentence);
  stopLock();
  if (cancelLaunch) cancelOnHost();
  connectingId = std::nullopt;
  co_return;
}

Async<void> ConnectCoordinator::connect(PairingTarget target, AuthSession& auth) {
  // Named first: g++ 12 destroys a callable converted inside a co_await expression twice.
  TokenProvider token = [&auth] { return auth.validAccessToken(); };
  co_await connect(std::move(target), std::move(token));
}

// Runs one attempt in order: claim the workspace, pair if needed, launch an app, start the stream,
// wait for the connection. A set connectingId turns a second call away, so each exit after this
// point has to clear it.
Async<void> ConnectCoordinator::connect(PairingTarget target, TokenProvider accessToken) {
  if (connectingId.get()) co_return;
  error = std::nullopt;
  connectingId = target.workstationId ? *target.workstationId : target.address;
  // A cancellation still under way from the last session could otherwise hit the one about to be
  // launched.
  if (pendingCancel_) {
    co_await pendingCancel_.join();
    pendingCancel_ = {};
  }

  const auto machine = nonEmpty(target.machine);
  const std::string deviceId = env_.deviceId ? env_.deviceId() : std::string();
  if (target.workstationId) {
    auto client = env_.host.orchestrator.client(accessToken, target.region);
    stopLock();
    // The previous claim's release must be done before this claim, or it would give this one away.
    if (pendingRelease_) {
      co_await pendingRelease_.join();
      pendingRelease_ = {};
    }
    auto claim = co_await session_api::claimSession(client, *target.workstationId, deviceId, machine);
    if (!claim) {
      error = claim.error().refusal<SessionHeld>()
                  ? heldSentence(machine)
                  : std::string("Couldn't start the session. Please try again.");
      connectingId = std::nullopt;
      co_return;
    }
    // A claim can succeed without a profile; the target then keeps the size and bit rate it came
    // with.
    if (const auto& profile = *claim) {
      target.width = static_cast<int>(profile->width);
      target.height = static_cast<int>(profile->height);
      target.bitrateKbps = static_cast<int>(profile->bitrateKbps);
    }
    sessionLock_ = std::make_unique<SessionLock>(
        client, *target.workstationId, machine, deviceId, heartbeatSeconds,
        SessionLock::Services{.main = env_.host.main, .clock = env_.host.clock});
    // The lock's callback means the claim was lost to another device, so the stream is shut down
    // as takenOver.
    sessionLock_->start([this, alive = platform::dispatch::LifetimeGuard(life_)] {
      if (alive.alive()) disconnect(Analytics::StreamEnd::takenOver);
    });
  }

  pairing_ = std::make_shared<PairingViewModel>(target, accessToken, env_.host);
  // A local reference keeps this pairing alive across the awaits below, even if pairing_ is
  // replaced.
  auto pairing = pairing_;
  co_await pairing->fetchServerInfo();
  if (!pairing->serverState.get().value()) {
    co_await fail("Couldn't reach the workspace host.", false);
    co_return;
  }
  if (pairing->needsPairing()) {
    co_await pairing->startPairing();
    if (!pairing->phase.get().is(PairingPhase::Step::paired)) {
      co_await fail("Pairing with the host failed. Please try again.", false);
      co_return;
    }
  }
  auto app = chooseApp(pairing->apps.get());
  if (!app) {
    co_await fail("No apps are available on the host yet.", false);
    co_return;
  }
  co_await pairing->launch(*app);
  const auto* ready = pairing->launchState.get().value();
  if (!ready) {
    co_await fail("Couldn't start the session on the host.", true);
    co_return;
  }
  // Copied, because ready points into the pairing's launch state.
  const SessionConfig config = ready->config;

  // Only workspace targets can look up a new address when reconnecting. The closure owns copies of
  // all it needs, and its granted target already includes the claimed profile.
  if (target.workstationId) {
    stream_->refreshTarget = [this, alive = platform::dispatch::LifetimeGuard(life_),
                              id = *target.workstationId, region = target.region, machine, accessToken,
                              granted = target]() -> Async<ReconnectTarget> {
      if (!alive.alive()) co_return ReconnectTarget::gone();
      co_return co_await reconnectTarget(id, region, machine, accessToken, granted);
    };
  } else {
    stream_->refreshTarget = nullptr;
  }
  // Closes the record of an earlier stream before the new handle overwrites it.
  endUsage(Analytics::StreamEnd::user);
  stream_->start(config);

  const bool connected = co_await waitForConnected(connectChecks);
  if (connected) {
    if (target.workstationId && env_.analytics)
      analyticsStream_ = (*env_.analytics)->streamStarted(*target.workstationId, machine.value_or(""));
    presenting = true;
  } else {
    // Undoes the stages already reached: the stream, the claim and the session on the host.
    stream_->stop();
    error = std::string("Couldn't connect to the session.");
    stopLock();
    cancelOnHost();
  }
  connectingId = std::nullopt;
}

// Looks at the status, then sleeps 100 ms, up to the given number of times; 30 checks wait about 3
// seconds. A failed or terminated stream ends the wait early, and running out of checks counts as
// not connected.
Async<bool> ConnectCoordinator::waitForConnected(int checks) {
  for (int done = 0; done < checks; ++done) {
    const auto& status = stream_->status.get();
    if (status.is<StreamStatus::Connected>()) co_return true;
    if (status.is<StreamStatus::Failed>() || status.is<StreamStatus::Terminated>()) co_return false;
    co_await env_.host.clock->sleepFor(100ms);
  }
  co_return false;
}

void ConnectCoordinator::disconnect(Analytics::StreamEnd reason) {
  // Comes before the stop, so that a Terminated status caused by stopping finds no open record and
  // can't replace the given reason.
  endUsage(reason);
  presenting = false;
  stream_->stop();
  stopLock();
  cancelOnHost();
}

// Looks up where the workspace or machine runs now and relaunches there once it has an address.
// Otherwise the answer is moving while it is still coming up, or gone.
Async<ReconnectTarget> ConnectCoordinator::reconnectTarget(std::string workstationId,
                                                           std::optional<std::string> region,
                                                           std::optional<std::string> machine,
                                                           TokenProvider accessToken, PairingTarget granted) {
  auto client = env_.host.orchestrator.client(accessToken, region);
  PairingTarget target;
  target.workstationId = workstationId;
  target.region = region;
  if (machine) {
    auto view = co_await machine_api::machine(client, workstationId, *machine);
    if (!view) co_return ReconnectTarget::gone();
    const auto& runtime = view->runtime;
    if (runtime && runtime->nodeIp && !runtime->nodeIp->empty()) {
      target.address = *runtime->nodeIp;
      target.httpPort = runtime->ports ? static_cast<int>(runtime->ports->http) : defaultHttpPort;
      target.httpsPort = runtime->ports ? static_cast<int>(runtime->ports->https) : defaultHttpsPort;
      // The picture and bit rate the claim granted stay for the whole stream.
      target.width = granted.width;
      target.height = granted.height;
      target.bitrateKbps = granted.bitrateKbps;
      target.machine = machine;
      co_return co_await relaunch(std::move(target), std::move(accessToken));
    }
    // Without an address only a machine being provisioned counts as moving; any other status is
    // gone.
    co_return view->machine.status == "provisioning" ? ReconnectTarget::moving() : ReconnectTarget::gone();
  }
  auto detail = co_await workspace_api::workstation(client, workstationId);
  if (!detail) co_return ReconnectTarget::moving();
  if (detail->workstation.status == "provisioning") co_return ReconnectTarget::moving();
  std::optional<std::string> resolution = detail->resolution;
  // The fallback bit rate in kbps; a stream profile replaces both it and the resolution.
  int bitrate = 25000;
  if (detail->streamProfile) {
    resolution = detail->streamProfile->resolution;
    bitrate = static_cast<int>(detail->streamProfile->bitrateKbps);
  }
  const auto& runtime = detail->runtime;
  if (runtime && runtime->nodeIp && !runtime->nodeIp->empty()) {
    target.address = *runtime->nodeIp;
    target.httpPort = runtime->ports ? static_cast<int>(runtime->ports->http) : defaultHttpPort;
    target.httpsPort = runtime->ports ? static_cast<int>(runtime->ports->https) : defaultHttpsPort;
    std::tie(target.width, target.height) = PairingTarget::parseResolution(resolution);
    target.bitrateKbps = bitrate;
    co_return co_await relaunch(std::move(target), std::move(accessToken));
  }
  // Running without an address yet counts as moving, since the address may still appear.
  co_return detail->workstation.status == "running" ? ReconnectTarget::moving() : ReconnectTarget::gone();
}

// Repeats the pairing and launch steps on the new address without a new claim. Replacing pairing_
// makes a later cancelOnHost reach this host. An unreachable host or failed launch answers moving,
// while failed pairing or an empty app list answers gone.
Async<ReconnectTarget> ConnectCoordinator::relaunch(PairingTarget target, TokenProvider accessToken) {
  pairing_ = std::make_shared<PairingViewModel>(target, accessToken, env_.host);
  auto pairing = pairing_;
  co_await pairing->fetchServerInfo();
  if (!pairing->serverState.get().value()) co_return ReconnectTarget::moving();
  if (pairing->needsPairing()) {
    co_await pairing->startPairing();
    if (!pairing->phase.get().is(PairingPhase::Step::paired)) co_return ReconnectTarget::gone();
  }
  auto app = chooseApp(pairing->apps.get());
  if (!app) co_return ReconnectTarget::gone();
  co_await pairing->launch(*app);
  const auto* ready = pairing->launchState.get().value();
  if (!ready) co_return ReconnectTarget::moving();
  co_return ReconnectTarget::ready(ready->config);
}

}  // namespace quarro::app
