// Server information (pinned HTTPS first, then once more in the clear), pairing with a 50 ms mirror of the
// manager's progress, the launch and its configuration, and the best-effort cancel.
#include "streaming/host/PairingViewModel.hpp"

#include <chrono>

#include "quarro/platform/security/RandomSource.hpp"

#include "models/HostInteger.hpp"
#include "streaming/host/HostCrypto.hpp"
#include "streaming/host/SessionEndpoints.hpp"

namespace quarro::app {

namespace {

using platform::dispatch::Async;
using namespace std::chrono_literals;

// The range test comes before the narrowing cast, so "3000000000" gives the fallback and not a
// wrapped number.
int portOf(const std::string& text, int fallback) {
  auto value = HostInteger::parse(text);
  if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
    return fallback;
  return static_cast<int>(*value);
}

// The low 16 bits carry the channel count and the bits above them have one bit set per channel.
// For 5.1, 0x3F has six bits, giving 63 * 65536 + 6 = 4128774; stereo gives 3 * 65536 + 2 =
// 196610.
std::int64_t surroundAudioInfo(TSurroundMode mode) {
  switch (mode) {
    case TSurroundMode::surround51:
      return 0x3F * 65536 + 6;
    case TSurroundMode::surround71:
      return 0x63F * 65536 + 8;
    case TSurroundMode::stereo:
      break;
  }
  return 0x3 * 65536 + 2;
}

// Errors that match none of the tested kinds end in the general last line.
std::string describe(const ClientError& error) {
  if (const auto* net = error.as<platform::net::NetError>()) return net->message;
  if (const auto* status = error.orchestrator<OrchestratorError::BadStatus>())
    return "status " + std::to_string(status->status);
  if (error.orchestrator<OrchestratorError::Unauthorized>()) return "unauthorized";
  return "the orchestrator refused";
}

// Of the network errors, only a TLS failure or a lost connection counts as a refusal; an error
// without a cause does not.
bool trustRefused(const HostHTTPError& error) {
  if (!error.is(HostHTTPError::Kind::network) || !error.cause) return false;
  return error.cause->code == platform::net::NetErrorCode::tlsFailure ||
         error.cause->code == platform::net::NetErrorCode::connectionLost;
}

}  // namespace

PairingViewModel::PairingViewModel(PairingTarget target,
                                   std::optional<OrchestratorClient::TokenProvider> accessToken,
                                   HostSessionServices services)
    : address(*this, target.address),
      httpPortText(*this, std::to_string(target.httpPort)),
      httpsPortText(*this, std::to_string(target.httpsPort)),
      serverState(*this),
      phase(*this, PairingPhase::at(PairingPhase::Step::idle)),
      pin(*this),
      apps(*this),
      launchState(*this),
      env_(std::move(services)),
      width_(target.width),
      height_(target.height),
      bitrateKbps_(target.bitrateKbps),
      workstationId_(target.workstationId),
      region_(target.region),
      machine_(target.machine),
      accessToken_(std::move(accessToken)) {}

PairingViewModel::~PairingViewModel() {
  // The mirror loop captures this, so it has to be stopped before the members are destroyed.
  life_.end();
  mirror_.cancel();
}

int PairingViewModel::httpPort() const {
  return portOf(httpPortText.get(), defaultHttpPort);
}

int PairingViewModel::httpsPort() const {
  return portOf(httpsPortText.get(), defaultHttpsPort);
}

// Also true when the host reports itself paired but the pinned connection was refused, so the user
// can pair again. False until server information has loaded.
bool PairingViewModel::needsPairing() const {
  const auto* info = serverState.get().value();
  return info && (info->pairStatus != 1 || pinnedHostRefused_);
}

// Builds a new client on each call, so edited address and port texts take effect with the next
// request. When no record is stored, or its certificate does not decode, the client simply has no
// pin.
std::shared_ptr<HostHTTPClient> PairingViewModel::makeClient() const {
  auto identity = env_.identity ? env_.identity() : nullptr;
  if (!identity || address.get().empty()) return nullptr;
  auto client =
      std::make_shared<HostHTTPClient>(address.get(), httpPort(), httpsPort(), identity, env_.transport);
  if (auto host = env_.store->load(address.get())) {
    if (auto der = HostIdentity::certificateDER(host->serverCertPEM))
      client->pinnedServerCertDER = std::move(*der);
  }
  return client;
}

// Clears what was shown for the previous fetch before asking again, including the pairing phase,
// which startPairing therefore has to set again afterwards.
Async<void> PairingViewModel::fetchServerInfo() {
  if (address.get().empty()) co_return;
  serverState = ServerState::loading();
  phase = PairingPhase::at(PairingPhase::Step::idle);
  apps = std::vector<HostApp>{};
  launchState = LaunchState{};
  pinnedHostRefused_ = false;
  auto client = makeClient();
  if (!client) {
    serverState = ServerState::failed("Identity unavailable.");
    co_return;
  }
  const bool pinned = client->pinnedServerCertDER.has_value();
  // HTTPS is used only with a pin; without one this first try is already in the clear.
  auto first = co_await client->getXML("/serverinfo", HostHTTPClient::QueryItems{}, pinned);
  if (first) {
    auto info = ServerInfo::fromXML(*first);
    // A reply that arrives but cannot be read ends the fetch here; only a failed request leads to
    // the second try.
    if (!info) {
      serverState = ServerState::failed("Unexpected response from host.");
      co_return;
    }
    const bool paired = info->pairStatus == 1;
    serverState = ServerState::loaded(std::move(*info));
    if (paired) co_await loadApps(client);
    co_return;
  }
  const bool refused = pinned && trustRefused(first.error());
  auto plain = co_await client->getXML("/serverinfo", HostHTTPClient::QueryItems{}, false);
  auto info = plain ? ServerInfo::fromXML(*plain) : std::nullopt;
  if (!info) {
    serverState = ServerState::failed("Couldn't reach the host. Check the address and ports.");
    co_return;
  }
  // Set before serverState, so whoever reacts to that change gets the right answer from
  // needsPairing.
  pinnedHostRefused_ = refused;
  serverState = ServerState::loaded(std::move(*info));
}

Async<void> PairingViewModel::loadApps(std::shared_ptr<HostHTTPClient> client) {
  auto reply = co_await client->getXML("/applist", HostHTTPClient::QueryItems{}, true);
  // A failed request leaves the list as it was, and no error is shown.
  if (reply) apps = HostApp::list(*reply);
}

Async<void> PairingViewModel::startPairing() {
  auto client = makeClient();
  if (!client) co_return;
  // Needs no check for an empty function, since makeClient returns a client only after calling it
  // successfully.
  auto identity = env_.identity();
  // The manager refers to the client: both live as long as the manager is kept.
  auto manager = std::shared_ptr<PairingManager>(new PairingManager(*client, identity),
                                                 [client](PairingManager* m) { delete m; });
  manager_ = manager;
  // Each pairing draws its own PIN, so the relay has to be allowed once more.
  didRelayPin_ = false;
  // Stops the mirror of an earlier attempt, which would otherwise keep writing that manager's
  // progress over this one's.
  mirror_.cancel();
  mirror_ = platform::dispatch::spawn(
      env_.main->executor(), life_, [this, manager, clock = env_.clock]() -> Async<void> {
        for (;;) {
          const bool cancelled =
              platform::dispatch::isCancelled(co_await platform::dispatch::cancellationState);
          if (cancelled) co_return;
          // Copied before the step is tested, so the final phase is published before the loop ends
          // itself.
          phase = manager->phase.get();
          pin = manager->pin.get();
          relayPinIfNeeded();
          const auto step = manager->phase.get().step;
          if (step == PairingPhase::Step::paired || step == PairingPhase::Step::failed) co_return;
          co_await clock->sleepFor(50ms);
        }
      });
  auto outcome = co_await manager->pair();
  if (outcome) {
    // The exchange may end between two polls, so the PIN is copied once more.
    pin = manager->pin.get();
    // Saved before fetchServerInfo runs, because that builds a new client which takes its pin from
    // the store.
    if (manager->serverCertDER()) env_.store->save(address.get(), *manager->serverCertDER());
    co_await loadApps(client);
    co_await fetchServerInfo();
  }
  // After a success, fetchServerInfo has put the phase back to idle, so the manager's final phase
  // is written again. After a failure, this shows the error without waiting for the next poll.
  phase = manager->phase.get();
  mirror_.cancel();
}

// Called on every round of the mirror loop; it does nothing until a PIN, a workstation id and a
// token provider are all there.
void PairingViewModel::relayPinIfNeeded() {
  if (didRelayPin_ || !workstationId_ || !accessToken_ || pin.get().empty()) return;
  // Set before the request is started, so later rounds do not send the PIN again, even when the
  // relay fails.
  didRelayPin_ = true;
  auto identity = env_.identity ? env_.identity() : nullptr;
  std::optional<std::string> deviceId;
  // The device id is the SHA-256 of the certificate as hex, 64 digits, so it stays the same as
  // long as the certificate does.
  if (identity) deviceId = HostCrypto::hexEncode(HostCrypto::sha256(identity->certDER()));
  auto client = env_.orchestrator.client(*accessToken_, region_);
  // Captures copies and not this, and is not bound to life_, so the relay may outlast the view
  // model. Its failure is only printed and leaves the pairing alone.
  platform::dispatch::spawn(env_.main->executor(),
                            [client, id = *workstationId_, code = pin.get(), name = env_.deviceName,
                             machine = machine_, deviceId, print = env_.printLine]() -> Async<void> {
                              auto relayed =
                                  co_await session_api::pair(client, id, code, name, machine, deviceId);
                              if (!relayed && print)
                                print("PIN relay to orchestrator failed: " + describe(relayed.error()));
                            });
}

Async<void> PairingViewModel::launch(HostApp app) {
  auto client = makeClient();
  if (!client) {
    launchState = LaunchState::failed("Identity unavailable.");
    co_return;
  }
  launchState = LaunchState::loading();
  auto rikey = SessionConfig::randomRikey();
  auto drawn = platform::security::systemRandom().bytes(4);
  std::uint32_t rikeyid = 0;
  if (drawn) {
    // The first byte ends up highest: 1, 2, 3, 4 give 0x01020304, which is 16909060.
    for (auto b : *drawn) rikeyid = rikeyid << 8 | b;
  }
  // Read once, so the host and the session configuration get the same mode even if the setting
  // changes during the request.
  const TSurroundMode surround = env_.settings->surroundMode();
  HostHTTPClient::QueryItems items;
  items.emplace_back("appid", app.id);
  // A width of 1920 and a height of 1080 give "1920x1080x60"; the frame rate here must agree with
  // config.fps below.
  items.emplace_back("mode", std::to_string(width_) + "x" + std::to_string(height_) + "x60");
  items.emplace_back("additionalStates", "1");
  items.emplace_back("sops", "1");
  items.emplace_back("rikey", HostCrypto::hexEncode(rikey));
  items.emplace_back("rikeyid", std::to_string(rikeyid));
  items.emplace_back("localAudioPlayMode", "0");
  items.emplace_back("surroundAudioInfo", std::to_string(surroundAudioInfo(surround)));
  items.emplace_back("remoteControllersBitmap", "0");
  items.emplace_back("gcmap", "0");
  items.emplace_back("gcpersist", "0");
  items.emplace_back("corever", "1");
  items.emplace_back("reflow", "1");
  // The query carries rikey, so this request must not go in the clear.
  auto reply = co_await client->getXML("/launch", std::move(items), true);
  std::optional<LaunchResult> result;
  if (reply) {
    if (auto url = reply->firstText("sessionUrl0"); url && !url->empty())
      result = LaunchResult::fromSessionUrl(*url);
  }
  // A failed request, a missing or empty URL and one that does not parse all end in the same
  // message.
  if (!result) {
    launchState = LaunchState::failed("Couldn't launch the app on the host.");
    co_return;
  }
  const int http = httpPort();
  SessionConfig config;
  config.host = address.get();
  config.ports = HostPorts::fromHttpPort(http, result->rtspPort);
  // The same rikey and rikeyid that were sent to the host, since both ends of the stream have to
  // use the same values.
  config.rikey = std::move(rikey);
  config.rikeyid = rikeyid;
  config.codec = VideoCodec::hevc;
  config.width = width_;
  config.height = height_;
  config.fps = 60;
  config.bitrateKbps = bitrateKbps_;
  config.rtspEncrypted = result->encrypted;
  config.surroundMode = surround;
  launchState = LaunchState::loaded({std::move(config), std::move(*result)});
}

// Changes no published state, whether the request succeeds, fails or cannot be made for lack of a
// client.
Async<void> PairingViewModel::cancelHostSession() {
  auto client = makeClient();
  if (!client) co_return;
  auto cancelled = co_await client->getXML("/cancel", HostHTTPClient::QueryItems{}, true);
  (void)cancelled;  // the host may have ended the session already
}

}  // namespace quarro::app
