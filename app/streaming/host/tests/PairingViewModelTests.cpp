// The host session view model against the fake host and the fake orchestrator over real sockets: server
// information over pinned TLS or in the clear, pairing with the PIN relayed once, the launch's query and
// configuration, and each failure's sentence.
#include <gtest/gtest.h>

#include "HostTestSupport.hpp"
#include "streaming/host/HostCrypto.hpp"
#include "streaming/host/PairingViewModel.hpp"

namespace quarro::app {
namespace {

using quarro::testing::FakeHostApi;
using Items = std::vector<std::pair<std::string, std::string>>;
using Bytes = HostIdentity::Bytes;

// Calls PairingViewModel's operations to completion with hosttest::run and then reads the state it
// publishes. HostWorld supplies the services, and tests steer the model through it: a stored host
// certificate, a missing identity, a relay that fails. Being paired has two halves, our
// certificate in the fake host's pairedClients and the host's certificate in the store, and tests
// set up either or both. A host has to be started before targetFor copies its ports.
PairingTarget targetFor(const FakeHostApi& host, std::optional<std::string> workstationId = std::nullopt) {
  PairingTarget target;
  target.address = "127.0.0.1";
  target.httpPort = host.httpPort();
  target.httpsPort = host.httpsPort();
  target.width = 2560;
  target.height = 1440;
  target.bitrateKbps = 30000;
  target.workstationId = std::move(workstationId);
  return target;
}

// Gives empty text when the state holds no error, so comparing it with a sentence also fails if
// the operation went well.
std::string failedSentence(const PairingViewModel::ServerState& state) {
  const auto* failed = state.error();
  return failed ? *failed : "";
}

std::string launchSentence(const PairingViewModel::LaunchState& state) {
  const auto* failed = state.error();
  return failed ? *failed : "";
}

// Keeps the relay events alone. The workstation id follows the prefix and the JSON body comes
// after that, as in "pair w1 {...}".
std::vector<std::string> pairEvents(const hosttest::HostWorld& world) {
  std::vector<std::string> out;
  for (const auto& e : world.sessions.events())
    if (e.starts_with("pair ")) out.push_back(e);
  return out;
}

TEST(PairingViewModel, WithoutAddressOrIdentityNothingIsAsked) {
  hosttest::HostWorld world;
  PairingTarget empty;
  PairingViewModel noAddress(empty, std::nullopt, world.environment());
  hosttest::run(noAddress.fetchServerInfo());
  // A missing address is not treated as an error when fetching: the state simply stays as it was.
  EXPECT_TRUE(noAddress.serverState->isNotLoaded());
  hosttest::run(noAddress.launch(HostApp{"1", "Desktop"}));
  // Launching does report it, and with the same sentence as a missing identity, although this
  // world has one.
  EXPECT_EQ(launchSentence(noAddress.launchState.get()), "Identity unavailable.");

  // The flag is read when the model asks for the identity, not when environment() is called.
  world.identityMissing = true;
  PairingTarget somewhere;
  somewhere.address = "127.0.0.1";
  PairingViewModel noIdentity(somewhere, std::nullopt, world.environment());
  hosttest::run(noIdentity.fetchServerInfo());
  EXPECT_EQ(failedSentence(noIdentity.serverState.get()), "Identity unavailable.");
}

TEST(PairingViewModel, PortTextsThatDoNotReadGiveTheStandardPorts) {
  hosttest::HostWorld world;
  PairingViewModel model(PairingTarget{}, std::nullopt, world.environment());
  struct Case {
    const char* text;
    int http;
    int https;
  };
  // The row "+47989" shows that a leading plus is read. It also gives 47989 for HTTPS, so a
  // readable number is kept even where it differs from the standard 47984.
  for (const Case& c : {Case{"", 47989, 47984}, Case{"port", 47989, 47984}, Case{"+47989", 47989, 47989},
                        Case{"50000", 50000, 50000}}) {
    model.httpPortText = c.text;
    model.httpsPortText = c.text;
    EXPECT_EQ(model.httpPort(), c.http) << c.text;
    EXPECT_EQ(model.httpsPort(), c.https) << c.text;
  }
}

TEST(PairingViewModel, PairsAWorkspaceHostRelayingThePinOnceThenListsItsApps) {
  hosttest::HostWorld world;
  FakeHostApi host;
  host.start();
  // Connects the relay's far end: without it the PIN would stop at the fake orchestrator and not
  // reach the host.
  world.relayTo(host);
  auto target = targetFor(host, "w1");
  target.machine = "m1";
  PairingViewModel model(target, hosttest::HostWorld::token(), world.environment());

  hosttest::run(model.fetchServerInfo());
  ASSERT_TRUE(model.serverState.get().value());
  EXPECT_EQ(model.serverState.get().value()->pairStatus, 0);
  EXPECT_TRUE(model.needsPairing());
  EXPECT_TRUE(model.apps.get().empty());

  hosttest::run(model.startPairing());
  EXPECT_EQ(model.phase.get(), PairingPhase::at(PairingPhase::Step::paired));
  EXPECT_EQ(model.pin.get().size(), 4u);
  // The test made no second fetch, so startPairing() itself has to refresh the server state and
  // the apps once pairing succeeds.
  EXPECT_EQ(model.apps.get(), (std::vector<HostApp>{{"881448767", "Steam"}, {"1", "Desktop"}}));
  EXPECT_FALSE(model.needsPairing());
  ASSERT_TRUE(model.serverState.get().value());
  EXPECT_EQ(model.serverState.get().value()->pairStatus, 1);

  // The record is filed under the address alone, without a port.
  const auto stored = world.store.load("127.0.0.1");
  ASSERT_TRUE(stored);
  const std::string hostDer = host.certificateDer();
  EXPECT_EQ(HostIdentity::certificateDER(stored->serverCertPEM), Bytes(hostDer.begin(), hostDer.end()));

  const auto relays = pairEvents(world);
  ASSERT_EQ(relays.size(), 1u);
  const auto body = nlohmann::json::parse(relays[0].substr(std::string("pair w1 ").size()));
  EXPECT_EQ(body["pin"], model.pin.get());
  EXPECT_EQ(body["name"], "test-computer");
  EXPECT_EQ(body["machine"], "m1");
  // The device id is the SHA-256 of our certificate in hexadecimal, so it stays the same for as
  // long as that certificate is kept.
  EXPECT_EQ(body["device_id"], HostCrypto::hexEncode(HostCrypto::sha256(hosttest::identity()->certDER())));
  // The relay prints a line when it fails, so silence here belongs to the successful case.
  EXPECT_TRUE(world.printed.empty());
}

TEST(PairingViewModel, ABareHostAddressOrNoSessionRelaysNothing) {
  struct Case {
    std::optional<std::string> workstationId;
    bool signedIn;
  };
  // Relaying takes both a workstation id and a token; each row leaves out one of them.
  for (const Case& c : {Case{std::nullopt, true}, Case{"w1", false}}) {
    hosttest::HostWorld world;
    FakeHostApi::Options options;
    options.pin = "4321";  // typed at the host by hand
    FakeHostApi host(options);
    host.start();
    std::optional<OrchestratorClient::TokenProvider> token;
    if (c.signedIn) token = hosttest::HostWorld::token();
    PairingViewModel model(targetFor(host, c.workstationId), token, world.environment());
    hosttest::run(model.startPairing());
    // The host used its own PIN, so the proof fails; what matters is that nothing was relayed.
    EXPECT_TRUE(pairEvents(world).empty());
  }
}

TEST(PairingViewModel, AFailedRelayPrintsALineAndPairingGoesOn) {
  hosttest::HostWorld world;
  // The pair route now answers 500 and relayTo() is not called, so the PIN can reach the host only
  // through the typing task below.
  world.sessions.failPairs(500);
  FakeHostApi host;
  host.start();
  PairingViewModel model(targetFor(host, "w1"), hosttest::HostWorld::token(), world.environment());
  hosttest::run([&]() -> platform::dispatch::Async<void> {
    auto& main = platform::dispatch::MainExecutor::shared();
    // Typing has to run beside the pairing: startPairing() does not succeed until the host has the
    // PIN, so entering it afterwards would be too late.
    auto typing = platform::dispatch::spawn(main.executor(), [&]() -> platform::dispatch::Async<void> {
      // The pairing that sets the PIN runs on this same executor. Sleeping between looks gives it
      // a turn, where a loop that did not suspend would hold it up for good.
      while (model.pin.get().empty())
        co_await platform::dispatch::Clock::system().sleepFor(std::chrono::milliseconds(5));
      host.enterPin(model.pin.get());
    });
    co_await model.startPairing();
    (void)typing;
  }());
  EXPECT_EQ(model.phase.get(), PairingPhase::at(PairingPhase::Step::paired));
  // The relay may end later than the pairing, so the executor is driven further until the line
  // appears.
  ASSERT_TRUE(streamtest::driveUntil(platform::dispatch::MainExecutor::shared(),
                                     [&] { return !world.printed.empty(); }));
  // Comparing the whole list also shows that the failure was printed once.
  EXPECT_EQ(world.printed, std::vector<std::string>{"PIN relay to orchestrator failed: status 500"});
}

TEST(PairingViewModel, APairedHostAnswersOverTlsAndListsAppsInTheSameFetch) {
  hosttest::HostWorld world;
  const auto& ours = hosttest::identity()->certDER();
  FakeHostApi::Options options;
  // The first half of an earlier pairing, planted by hand: the host knows our certificate. Saving
  // the host's certificate below is the second half.
  options.pairedClients = {std::string(ours.begin(), ours.end())};
  FakeHostApi host(options);
  host.start();
  const std::string der = host.certificateDer();
  world.store.save("127.0.0.1", Bytes(der.begin(), der.end()));
  PairingViewModel model(targetFor(host), std::nullopt, world.environment());
  hosttest::run(model.fetchServerInfo());
  ASSERT_TRUE(model.serverState.get().value());
  EXPECT_EQ(model.serverState.get().value()->pairStatus, 1);
  EXPECT_FALSE(model.needsPairing());
  EXPECT_EQ(model.apps.get().size(), 2u);
  // A client certificate is shown only over TLS, so finding ours on every request means that none
  // went in the clear, not even the one for server information.
  for (const auto& request : host.requests())
    EXPECT_EQ(request.clientCertificateDer, std::string(ours.begin(), ours.end()));
}

TEST(PairingViewModel, AHostWhoseCertificateChangedIsPairedAgain) {
  hosttest::HostWorld world;
  // This host is not started; it lends its certificate, and the test rests on the second host
  // having a different one.
  FakeHostApi before;  // the certificate stored when this computer paired last time
  const std::string old = before.certificateDer();
  world.store.save("127.0.0.1", Bytes(old.begin(), old.end()));
  const auto& ours = hosttest::identity()->certDER();
  FakeHostApi::Options options;
  options.pairedClients = {std::string(ours.begin(), ours.end())};  // it still says it knows us
  FakeHostApi host(options);
  host.start();
  world.relayTo(host);
  PairingViewModel model(targetFor(host, "w1"), hosttest::HostWorld::token(), world.environment());
  hosttest::run(model.fetchServerInfo());
  ASSERT_TRUE(model.serverState.get().value());
  // The host's own word is not enough. It says we are paired, but it does not match the stored
  // certificate, so no apps are listed and pairing is still needed.
  EXPECT_EQ(model.serverState.get().value()->pairStatus, 1);
  EXPECT_TRUE(model.apps.get().empty());
  EXPECT_TRUE(model.needsPairing());

  hosttest::run(model.startPairing());
  EXPECT_EQ(model.phase.get(), PairingPhase::at(PairingPhase::Step::paired));
  const std::string now = host.certificateDer();
  // The new certificate has to replace the old record, or the next fetch would run into the same
  // mismatch.
  EXPECT_EQ(HostIdentity::certificateDER(world.store.load("127.0.0.1")->serverCertPEM),
            Bytes(now.begin(), now.end()));
  EXPECT_FALSE(model.needsPairing());
  EXPECT_EQ(model.apps.get().size(), 2u);
}

TEST(PairingViewModel, AnUnreachableOrStrangeHostGetsItsSentence) {
  hosttest::HostWorld world;
  quarro::testing::FakeHttpServer strange;
  // The reply has status 200 and well-formed XML without the expected elements, so the failure
  // comes from reading it and not from the connection.
  strange.route("GET", "/serverinfo", quarro::testing::Reply{200, {}, "<root><nohost/></root>"});
  strange.start();
  PairingTarget target;
  target.address = "127.0.0.1";
  // No certificate is stored for this address, so the plain HTTP port is the one that gets asked
  // and the HTTPS port can keep its default.
  target.httpPort = strange.port();
  PairingViewModel unexpected(target, std::nullopt, world.environment());
  hosttest::run(unexpected.fetchServerInfo());
  EXPECT_EQ(failedSentence(unexpected.serverState.get()), "Unexpected response from host.");

  // The same target now finds no server on its port, which separates the connection failure from
  // the strange answer above.
  strange.stop();
  PairingViewModel unreachable(target, std::nullopt, world.environment());
  hosttest::run(unreachable.fetchServerInfo());
  EXPECT_EQ(failedSentence(unreachable.serverState.get()),
            "Couldn't reach the host. Check the address and ports.");
}

TEST(PairingViewModel, LaunchAsksForThePictureAndKeyAndBuildsTheConfiguration) {
  hosttest::HostWorld world;
  const auto& ours = hosttest::identity()->certDER();
  FakeHostApi::Options options;
  options.pairedClients = {std::string(ours.begin(), ours.end())};
  std::vector<std::string> answers = {"rtspenc://10.0.0.1:48010/x", "rtsp://10.0.0.1", ""};
  std::size_t launches = 0;
  // The callback refers to answers and launches, which are declared before the host and so outlive
  // it. Each launch takes the next answer: encrypted with a port, plain without one, then empty.
  options.launch = [&](const std::map<std::string, std::string>&) -> std::optional<std::string> {
    return answers[launches++ % answers.size()];
  };
  FakeHostApi host(options);
  host.start();
  const std::string der = host.certificateDer();
  world.store.save("127.0.0.1", Bytes(der.begin(), der.end()));
  world.settings.setSurroundMode(TSurroundMode::surround51);
  PairingViewModel model(targetFor(host), std::nullopt, world.environment());

  hosttest::run(model.launch(HostApp{"1", "Desktop"}));
  const auto* ready = model.launchState.get().value();
  ASSERT_TRUE(ready) << launchSentence(model.launchState.get());
  const int p = host.httpPort();
  EXPECT_EQ(ready->config.host, "127.0.0.1");
  // All ports but the third are offsets from the HTTP port. With 47989 they would be 47984, 47998,
  // 47999, 48000 and 48002; 48010 is the port named in the launch reply.
  EXPECT_EQ(ready->config.ports, (HostPorts{p, p - 5, 48010, p + 9, p + 10, p + 11, p + 13}));
  EXPECT_EQ(ready->config.codec, VideoCodec::hevc);
  EXPECT_EQ(ready->config.fps, 60);
  EXPECT_EQ(ready->config.width, 2560);
  EXPECT_EQ(ready->config.bitrateKbps, 30000);
  EXPECT_TRUE(ready->config.rtspEncrypted);
  EXPECT_EQ(ready->config.surroundMode, TSurroundMode::surround51);
  // This host comes from the reply, while the configuration's host above stays the address the
  // user gave.
  EXPECT_EQ(ready->result.rtspHost, "10.0.0.1");
  // The key is copied because ready points into the launch state, which the next launch replaces.
  const auto firstKey = ready->config.rikey;

  const auto launch = host.httpsRequests().back();
  EXPECT_EQ(launch.path, "/launch");
  auto items = FakeHostApi::queryItems(launch);
  // Thirteen items are compared below; the two dropped first are not checked for their values.
  ASSERT_EQ(items.size(), 15u);
  items.erase(items.begin(), items.begin() + 2);  // uniqueid and uuid
  // The order counts as well. The key and its id have to be those in the configuration, so that
  // host and stream use the same ones. The surround value packs two numbers: 63 * 65536 + 6 =
  // 4,128,774, where 0x3F has six bits set for the six channels of 5.1 sound.
  const Items expected = {{"appid", "1"},
                          {"mode", "2560x1440x60"},
                          {"additionalStates", "1"},
                          {"sops", "1"},
                          {"rikey", HostCrypto::hexEncode(firstKey)},
                          {"rikeyid", std::to_string(ready->config.rikeyid)},
                          {"localAudioPlayMode", "0"},
                          {"surroundAudioInfo", std::to_string(0x3F * 65536 + 6)},
                          {"remoteControllersBitmap", "0"},
                          {"gcmap", "0"},
                          {"gcpersist", "0"},
                          {"corever", "1"},
                          {"reflow", "1"}};
  EXPECT_EQ(items, expected);

  hosttest::run(model.launch(HostApp{"1", "Desktop"}));
  ASSERT_TRUE(model.launchState.get().value());
  // The second reply names no port, so this 48010 is the default and not a value from the reply.
  EXPECT_EQ(model.launchState.get().value()->config.ports.rtsp, 48010);
  EXPECT_FALSE(model.launchState.get().value()->config.rtspEncrypted);
  // A new launch has to draw a new key, even for the same app on the same host.
  EXPECT_NE(model.launchState.get().value()->config.rikey, firstKey);

  // The third answer has no session address, so the launch fails although the host replied, and
  // the error takes the place of the earlier result.
  hosttest::run(model.launch(HostApp{"1", "Desktop"}));
  EXPECT_EQ(launchSentence(model.launchState.get()), "Couldn't launch the app on the host.");

  // Cancelling still works after a failed launch, and it goes over TLS like the launch itself.
  hosttest::run(model.cancelHostSession());
  EXPECT_EQ(host.httpsRequests().back().path, "/cancel");
  EXPECT_EQ(host.cancels(), 1);
}

}  // namespace
}  // namespace quarro::app
