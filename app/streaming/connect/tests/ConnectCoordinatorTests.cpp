// The connect flow against the fake orchestrator and the fake host over real sockets, the stream played by
// recording facade sessions, in virtual time: a whole workspace connect, every failure's sentence and its
// clean-up, disconnects and the claim taken away, and the reconnect answers.
#include <gtest/gtest.h>

#include "quarro/platform/audio/RecordingAudioOutput.hpp"
#include "quarro/platform/dispatch/VirtualClock.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"
#include "quarro/platform/video/HeadlessSink.hpp"

#include "streaming/connect/ConnectCoordinator.hpp"
#include "streaming/host/tests/HostTestSupport.hpp"
#include "streaming/window/StreamWindow.hpp"
#include "streaming/window/tests/StreamWindowTestSupport.hpp"

namespace quarro::app {
namespace {

using namespace std::chrono_literals;
using platform::dispatch::Async;
using platform::dispatch::MainExecutor;
using quarro::testing::FakeHostApi;
using quarro::testing::Reply;

// The coordinator tests build a ConnectWorld, start a connect or another action on its
// coordinator, and call drive() to let tasks, socket replies and virtual sleeps progress until a
// condition holds. The stream answers only through the listener of the latest recorded session, so
// a test decides whether it connects, fails or stays silent. Results are read from the
// coordinator's published values, the orchestrator's event list, the host's requests and the
// queued usage events. Clean-up goes on after a connect or disconnect has shown its result, so
// tests drive again before they check it.
const char* workspaceSession = "/v1/workstations/w1/session";

struct ConnectWorld {
  explicit ConnectWorld(FakeHostApi::Options hostOptions = {}) : host(std::move(hostOptions)) {
    // The executor is shared by the whole process, so work an earlier test left queued is run
    // here, before this world sets anything up.
    main.poll();
    host.start();
    world.relayTo(host);
    ConnectServices env;
    env.host = world.environment();
    // The host side and the stream side get the same virtual clock, so waits on either side end
    // only when drive() advances it.
    env.host.clock = clock;
    env.stream.main = main;
    env.stream.clock = clock;
    env.stream.makeSession = recorder.factory();
    env.stream.makePictureSink = [] { return std::make_shared<platform::video::HeadlessSink>(); };
    env.stream.makeAudioOutput = [] { return std::make_shared<platform::audio::RecordingAudioOutput>(); };
    env.stream.settings = world.settings;
    // This is the holder name the tests look for when they ask who has the workspace session.
    env.deviceId = [] { return std::string("dev-1"); };
    env.analytics = analytics;
    coordinator = std::make_unique<ConnectCoordinator>(std::move(env));
  }

  ~ConnectWorld() { coordinator.reset(); }  // before the analytics it counts streams with

  // Points at the running fake host. The picture of 1920 by 1080 and the 25000 kbps are the
  // target's own wishes, chosen to differ from the profiles the tests grant, so a check can tell
  // which of the two reached the session.
  PairingTarget workspace() const {
    PairingTarget target;
    target.address = "127.0.0.1";
    target.httpPort = host.httpPort();
    target.httpsPort = host.httpsPort();
    target.width = 1920;
    target.height = 1080;
    target.bitrateKbps = 25000;
    target.workstationId = "w1";
    target.region = "us-east-1";
    return target;
  }

  // Null until a launch has made a session. After a reconnect it gives the newest one, and earlier
  // sessions are no longer reachable through it.
  std::shared_ptr<streamtest::RecordingSession> session() const {
    return recorder.sessions.empty() ? nullptr : recorder.sessions.back();
  }

  // Runs one connect while the stream plays its part: `answer` is called once the latest session was started.
  void connect(PairingTarget target,
               std::function<void(bridge::QuarroStreamListener&)> answer = connectsAtOnce(),
               std::optional<ConnectCoordinator::TokenProvider> token = std::nullopt) {
    // The spawned task only moves while the executor is run, so drive() has to supply the turns,
    // the time and the stream's answer until the coroutine sets the flag.
    bool done = false;
    platform::dispatch::spawn(main.executor(), [&, target]() -> Async<void> {
      co_await coordinator->connect(target, token.value_or(hosttest::HostWorld::token()));
      done = true;
    });
    drive([&] { return done; }, std::move(answer));
  }

  // Drives the main executor in real time and the virtual clock in 100 ms steps until `finished`.
  void drive(const std::function<bool()>& finished,
             std::function<void(bridge::QuarroStreamListener&)> answer = {}) {
    // Remembers which session already had its answer, so one session is answered once, while a new
    // session made by a reconnect within the same drive gets its own.
    std::shared_ptr<streamtest::RecordingSession> answered;
    // The limit is in real time because the sockets are real: a reply that never comes would not
    // be noticed by the virtual clock.
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    while (!finished()) {
      ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the connect did not end";
      // Two real milliseconds per round give socket replies a chance to arrive before virtual time
      // is considered.
      main.runUntil(std::chrono::steady_clock::now() + 2ms);
      auto latest = session();
      if (answer && latest && latest != answered && latest->count("start") > 0) {
        answered = latest;
        // The session holds its listener weakly, so an attempt that was already torn down gets no
        // answer.
        if (auto listener = latest->listener.lock()) answer(*listener);
      }
      // Time moves only when something sleeps and the executor had nothing left to run; otherwise
      // a timeout could fire ahead of work that is ready. A reconnect delay of one second
      // therefore takes ten such idle rounds.
      if (clock.sleepers() > 0 && main.poll() == 0) clock.advance(100ms);
    }
  }

  static std::function<void(bridge::QuarroStreamListener&)> connectsAtOnce() {
    return [](bridge::QuarroStreamListener& listener) { listener.connectionStarted(); };
  }
  // With no answer the connect has to end by itself while drive() advances the clock.
  static std::function<void(bridge::QuarroStreamListener&)> neverConnects() {
    return [](bridge::QuarroStreamListener&) {};
  }

  // The kind is matched as a prefix, so an empty kind returns the whole event list; the
  // bare-address test uses that to show nothing was recorded.
  std::vector<std::string> sessionEvents(const std::string& kind) const {
    std::vector<std::string> out;
    for (const auto& e : world.sessions.events())
      if (e.starts_with(kind)) out.push_back(e);
    return out;
  }

  // The order of these members matters: the analytics initializer reads the main executor, the
  // clock, the world and the defaults store, so all of them must be declared before it.
  MainExecutor& main = MainExecutor::shared();
  platform::dispatch::VirtualClock clock{[this] { main.poll(); }};
  hosttest::HostWorld world;
  FakeHostApi host;
  streamtest::SessionRecorder recorder;
  platform::defaults::DefaultsStore analyticsDefaults;
  Analytics analytics{{.defaults = analyticsDefaults,
                       .baseUrl = world.orchestrator.baseUrl(),
                       .session = sharedUrlSession(),
                       .main = main,
                       .clock = clock}};

  // The stream events queued: "stream_start w1", "stream_end w1 user".
  std::vector<std::string> usage() const {
    std::vector<std::string> out;
    for (const auto& event : analytics.queuedEvents()) {
      if (!event.name.starts_with("stream_")) continue;
      // A stream event without a workspace id, or with one that is not a string, throws here and
      // fails the test instead of being skipped.
      std::string line = event.name + " " + std::get<std::string>(event.params.at("workspace_id"));
      // Only some events carry a reason: in these tests a start prints two words and an end prints
      // three.
      if (auto reason = event.params.find("reason"); reason != event.params.end())
        line += " " + std::get<std::string>(reason->second);
      out.push_back(line);
    }
    return out;
  }
  std::unique_ptr<ConnectCoordinator> coordinator;
};

TEST(ConnectCoordinator, AWorkspaceConnectClaimsPairsLaunchesTheDesktopAndPresents) {
  ConnectWorld w;
  // Has to be set before the connect, because the claim hands the profile out.
  w.world.sessions.setStreamProfile(
      R"({"id":"p","label":"4K","resolution":"3840x2160","width":3840,"height":2160,"fps":60,"bitrate_kbps":40000,"price_cents_per_stream_hour":0})");
  w.connect(w.workspace());
  EXPECT_EQ(w.coordinator->error.get(), std::nullopt);
  EXPECT_TRUE(w.coordinator->presenting.get());
  EXPECT_EQ(w.coordinator->connectingId.get(), std::nullopt);
  EXPECT_EQ(w.world.sessions.holder(workspaceSession), "dev-1");
  EXPECT_EQ(w.sessionEvents("pair").size(), 1u);
  EXPECT_EQ(w.usage(), std::vector<std::string>{"stream_start w1"});

  // The profile the claim granted wins over the target's picture and bit rate.
  const auto launch = w.host.httpsRequests().back();
  ASSERT_EQ(launch.path, "/launch");
  const auto items = FakeHostApi::queryItems(launch);
  EXPECT_EQ(items[2], (std::pair<std::string, std::string>{"appid", "1"}));  // Desktop, listed after Steam
  // The mode joins the granted width, height and frame rate, 3840, 2160 and 60, not the 1920 by
  // 1080 of the target.
  EXPECT_EQ(items[3], (std::pair<std::string, std::string>{"mode", "3840x2160x60"}));
  const auto& config = w.session()->config;
  EXPECT_EQ(config.width, 3840);
  EXPECT_EQ(config.bitrateKbps, 40000);
  // The target names only the HTTP and HTTPS ports, so the RTSP port in the configuration must
  // have been found during the connect.
  EXPECT_EQ(config.rtspPort, static_cast<int>(w.host.streamHost()->rtspPort()));

  // The claim is held by heartbeat while the stream runs.
  w.drive([&] { return w.sessionEvents("heartbeat").size() >= 2; });
  EXPECT_TRUE(w.coordinator->holdsClaim());

  // The usage events reach the orchestrator with the next flush.
  w.world.orchestrator.route("POST", "/v1/events", Reply{202, {}, ""});
  w.analytics.attach(hosttest::HostWorld::token());
  // The start event was still queued in the check above; driving goes on until a request with it
  // has arrived at the orchestrator.
  w.drive([&] {
    for (const auto& r : w.world.orchestrator.requests())
      if (r.path == "/v1/events") return true;
    return false;
  });
  std::string sent;
  for (const auto& r : w.world.orchestrator.requests())
    if (r.path == "/v1/events") sent = r.body;
  // The closing braces are part of the searched text, so a start event with any parameter after
  // the workspace id would not match.
  EXPECT_NE(sent.find(R"("name":"stream_start","params":{"workspace_id":"w1"})"), std::string::npos) << sent;
}

TEST(ConnectCoordinator, DisconnectEndsTheStreamAndTheNextConnectWaitsForCancelAndRelease) {
  ConnectWorld w;
  w.connect(w.workspace());
  ASSERT_TRUE(w.coordinator->presenting.get());
  std::vector<std::string> seenAtClaims;  // the host's cancels when each later claim arrives
  // Installed after the first connect, so the first claim is not recorded and the list holds later
  // claims only.
  w.world.sessions.onEvent([&](const std::string& event) {
    if (event.starts_with("claim")) seenAtClaims.push_back("cancels " + std::to_string(w.host.cancels()));
  });

  // The published values and the usage event change before this call returns, while the session's
  // stop, the host's cancel and the claim's release need further turns of the executor.
  w.coordinator->disconnect(Analytics::StreamEnd::user);
  EXPECT_FALSE(w.coordinator->presenting.get());
  EXPECT_FALSE(w.coordinator->holdsClaim());
  EXPECT_EQ(w.usage(), (std::vector<std::string>{"stream_start w1", "stream_end w1 user"}));
  w.drive([&] { return w.session()->count("stop") == 1; });
  // The give-back can be waited for (quitting does): once it ends the service has the session back.
  auto giveBack = w.coordinator->pendingRelease();
  ASSERT_TRUE(giveBack);
  w.drive([&] { return giveBack.isFinished(); });
  EXPECT_EQ(w.world.sessions.holder(workspaceSession), std::nullopt);

  w.connect(w.workspace());
  EXPECT_TRUE(w.coordinator->presenting.get());
  // One entry reading "cancels 1" proves both that there was a single later claim and that the
  // host had its cancel before that claim arrived.
  EXPECT_EQ(seenAtClaims, std::vector<std::string>{"cancels 1"});
  const auto events = w.world.sessions.events();
  const auto release =
      std::find_if(events.begin(), events.end(), [](const auto& e) { return e.starts_with("release"); });
  // The search starts at the release, so the first connect's claim cannot satisfy it. If there
  // were no release, both iterators would be the end and both checks would fail.
  const auto reclaim =
      std::find_if(release, events.end(), [](const auto& e) { return e.starts_with("claim"); });
  EXPECT_NE(release, events.end());
  EXPECT_NE(reclaim, events.end());
  EXPECT_EQ(w.world.sessions.holder(workspaceSession), "dev-1");
}

TEST(ConnectCoordinator, TheStreamWindowShowsWhilePresentingAndTheUsersCloseDisconnectsOnce) {
  ConnectWorld w;
  streamtest::RecordingWindowSystem system;
  StreamWindowController controller(system.system());
  // The screen builds its content from the coordinator, so a change in presenting takes effect in
  // the window at the next settle().
  platform::ui::HeadlessHost screen(
      w.main, w.clock,
      [&] { return streamWindow(platform::ui::Text("Workspaces"), *w.coordinator, controller); }, {800, 600});
  screen.settle();
  EXPECT_TRUE(system.scenes.empty());

  w.connect(w.workspace());
  screen.settle();
  // One window opened, and its size is checked next. The width is the tighter limit: 1440/1920 is
  // 0.75 and 875/1080 about 0.81, so 0.75 applies to both sides and 1080 becomes 810.
  ASSERT_EQ(system.scenes.size(), 1u);
  // The picture asked for (1920 by 1080) is shrunk into the usable 1440 by 875; pictures reach the window.
  EXPECT_EQ(system.windows[0]->size, (platform::ui::Size{1440, 810}));
  EXPECT_EQ(system.presenters, std::vector<std::string>{"stream"});
  // The window follows the stream's resolution.
  ASSERT_TRUE(w.coordinator->stream().onResolutionChanged);
  // Called by hand in place of a real size change from the decoder. 1280 by 720 fits the usable
  // area, so it is taken unscaled.
  w.coordinator->stream().onResolutionChanged(1280, 720);
  EXPECT_EQ(system.windows[0]->size, (platform::ui::Size{1280, 720}));

  // The user closes the window: the stream ends once, the claim goes back, the window stays closed.
  system.userCloses();
  EXPECT_FALSE(w.coordinator->presenting.get());
  screen.settle();
  // Closing also removes the resolution hook, so a late size change cannot reach a window that is
  // gone.
  EXPECT_FALSE(w.coordinator->stream().onResolutionChanged);
  EXPECT_EQ(controller.window(), nullptr);
  EXPECT_EQ(w.usage(), (std::vector<std::string>{"stream_start w1", "stream_end w1 user"}));
  w.drive([&] {
    return w.session()->count("stop") == 1 && !w.world.sessions.holder(workspaceSession) &&
           w.host.cancels() == 1;
  });
  // Still the first scene: rebuilding the content after the user's close must not open the window
  // again.
  EXPECT_EQ(system.scenes.size(), 1u);

  // Presenting again opens a new window; a disconnect from code closes it without a second stream end.
  w.connect(w.workspace());
  screen.settle();
  ASSERT_EQ(system.scenes.size(), 2u);
  w.coordinator->disconnect(Analytics::StreamEnd::user);
  screen.settle();
  EXPECT_FALSE(system.windows[1]->open);
  EXPECT_EQ(w.usage(), (std::vector<std::string>{"stream_start w1", "stream_end w1 user", "stream_start w1",
                                                 "stream_end w1 user"}));
}

TEST(ConnectCoordinator, AConnectWhileOneRunsIsDropped) {
  ConnectWorld w;
  bool first = false;
  platform::dispatch::spawn(w.main.executor(), [&]() -> Async<void> {
    co_await w.coordinator->connect(w.workspace(), hosttest::HostWorld::token());
    first = true;
  });
  // One poll takes the first connect far enough to publish its id but not to finish, which is the
  // state the second call has to meet.
  w.main.poll();
  ASSERT_EQ(w.coordinator->connectingId.get(), "w1");
  auto other = w.workspace();
  other.workstationId = "w2";
  // The second call returns without a stream answer or clock steps, and the id checked next is
  // still that of the first.
  hosttest::run(w.coordinator->connect(other, hosttest::HostWorld::token()));
  EXPECT_EQ(w.coordinator->connectingId.get(), "w1");
  w.drive([&] { return first; }, ConnectWorld::connectsAtOnce());
  EXPECT_EQ(w.sessionEvents("claim").size(), 1u);
}

TEST(ConnectCoordinator, ARefusedClaimSaysWhoHoldsTheSession) {
  struct Case {
    const char* name;
    std::optional<std::string> machine;
    std::function<void(ConnectWorld&)> arrange;
    bool signedIn;
    std::string sentence;
  };
  // A machine's session has its own path below the workspace, so the first case blocks m1 there.
  // The second has an empty machine name and expects the workspace sentence: an empty name counts
  // as no machine.
  const std::vector<Case> cases = {
      {"machine held", "m1",
       [](ConnectWorld& w) { w.world.sessions.holdBy("/v1/workspaces/w1/machines/m1/session", "other"); },
       true, "m1 is in use on another device."},
      {"workspace held", "", [](ConnectWorld& w) { w.world.sessions.holdBy(workspaceSession, "other"); },
       true, "This workspace is in use on another device."},
      {"claim refused", std::nullopt, [](ConnectWorld& w) { w.world.sessions.failClaims(500); }, true,
       "Couldn't start the session. Please try again."},
      {"nobody signed in", std::nullopt, [](ConnectWorld&) {}, false,
       "Couldn't start the session. Please try again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectWorld w;
    c.arrange(w);
    auto target = w.workspace();
    target.machine = c.machine;
    std::optional<ConnectCoordinator::TokenProvider> token;
    // A provider that yields no token stands for a signed-out user, who gets the same sentence as
    // a refused claim.
    if (!c.signedIn) token = [] { return testing_support::provideToken(std::nullopt); };
    w.connect(target, ConnectWorld::connectsAtOnce(), token);
    EXPECT_EQ(w.coordinator->error.get(), c.sentence);
    EXPECT_FALSE(w.coordinator->presenting.get());
    EXPECT_EQ(w.coordinator->connectingId.get(), std::nullopt);
    EXPECT_FALSE(w.coordinator->holdsClaim());
    // The claim comes before any contact with the host, so a refused one leaves the host without a
    // single request.
    EXPECT_TRUE(w.host.requests().empty());
    EXPECT_TRUE(w.usage().empty());
  }
}

TEST(ConnectCoordinator, EachLaterFailureHasItsSentenceAndGivesTheClaimBack) {
  struct Case {
    const char* name;
    FakeHostApi::Options host;
    std::function<void(PairingTarget&)> change;
    std::function<void(bridge::QuarroStreamListener&)> stream;
    std::string sentence;
    int cancels;  // "/cancel" requests the host got
  };
  FakeHostApi::Options busy;
  busy.fault = FakeHostApi::PairingFault::busy;
  FakeHostApi::Options noApps;
  noApps.apps = {};
  FakeHostApi::Options noSession;
  noSession.launch = [](const std::map<std::string, std::string>&) { return std::optional<std::string>(); };
  const auto same = [](PairingTarget&) {};
  // The cancel counts mark how far a connect got: failures before the launch request send none,
  // while from the launch on, even a refused one, the host gets exactly one.
  const std::vector<Case> cases = {
      {"no address",
       {},
       [](PairingTarget& t) { t.address = ""; },
       ConnectWorld::connectsAtOnce(),
       "Couldn't reach the workspace host.",
       0},
      {"pairing refused", busy, same, ConnectWorld::connectsAtOnce(),
       "Pairing with the host failed. Please try again.", 0},
      {"no apps", noApps, same, ConnectWorld::connectsAtOnce(), "No apps are available on the host yet.", 0},
      {"launch refused", noSession, same, ConnectWorld::connectsAtOnce(),
       "Couldn't start the session on the host.", 1},
      {"never connects", {}, same, ConnectWorld::neverConnects(), "Couldn't connect to the session.", 1},
      {"stage fails",
       {},
       same,
       [](bridge::QuarroStreamListener& l) { l.stageFailed("RTSP_HANDSHAKE", -1); },
       "Couldn't connect to the session.",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectWorld w(c.host);
    auto target = w.workspace();
    c.change(target);
    w.connect(target, c.stream);
    EXPECT_EQ(w.coordinator->error.get(), c.sentence);
    EXPECT_FALSE(w.coordinator->presenting.get());
    EXPECT_EQ(w.coordinator->connectingId.get(), std::nullopt);
    EXPECT_FALSE(w.coordinator->holdsClaim());
    // The claim's release, the host's cancel and the session's stop each end on their own turn.
    w.drive([&] {
      // Failures before the stream starts never make a session, so the wait for its stop applies
      // only when there is one.
      const auto session = w.session();
      return !w.world.sessions.holder(workspaceSession) && w.host.cancels() == c.cancels &&
             (!session || session->count("stop") > 0);
    });
    EXPECT_EQ(w.sessionEvents("release").size(), 1u);
    // No usage is queued, not even an end, because a stream that never connected has no start to
    // match it.
    EXPECT_TRUE(w.usage().empty());
    if (auto session = w.session()) {
      // The drive above waits for at least one stop; this makes sure that clean-up did not stop
      // the session twice.
      EXPECT_EQ(session->count("stop"), 1);
    }
  }
}

TEST(ConnectCoordinator, ABareHostAddressSkipsClaimLockAndUsage) {
  // Without a workspace nothing relays the PIN: a host whose user typed another one refuses the pairing.
  FakeHostApi::Options typedElsewhere;
  typedElsewhere.pin = "";
  ConnectWorld w(typedElsewhere);
  auto target = w.workspace();
  // The missing workstation id is what makes this a bare address: there is no workspace session to
  // claim.
  target.workstationId.reset();
  target.region.reset();
  w.connect(target);
  EXPECT_EQ(w.coordinator->error.get(), "Pairing with the host failed. Please try again.");
  EXPECT_TRUE(w.sessionEvents("").empty());

  // A host that already knows this computer streams at once.
  const auto& ours = hosttest::identity()->certDER();
  FakeHostApi::Options options;
  // Pairing is skipped only if both sides know each other, so the host lists this computer's
  // certificate and the store below holds the host's under its address.
  options.pairedClients = {std::string(ours.begin(), ours.end())};
  ConnectWorld paired(options);
  const std::string der = paired.host.certificateDer();
  paired.world.store.save("127.0.0.1", HostIdentity::Bytes(der.begin(), der.end()));
  auto bare = paired.workspace();
  bare.workstationId.reset();
  paired.connect(bare);
  EXPECT_TRUE(paired.coordinator->presenting.get());
  EXPECT_TRUE(paired.sessionEvents("").empty());
  EXPECT_TRUE(paired.usage().empty());
  // Without this hook the controller reconnects with its last configuration, as there is no
  // workspace to ask.
  EXPECT_FALSE(paired.coordinator->stream().refreshTarget);
}

TEST(ConnectCoordinator, ASessionTakenElsewhereDisconnectsAsTakenOver) {
  ConnectWorld w;
  w.connect(w.workspace());
  ASSERT_TRUE(w.coordinator->presenting.get());
  w.world.sessions.holdBy(workspaceSession, "other");
  // Nobody calls disconnect here: the coordinator must find out by itself, while the clock
  // advances, that another device holds the session.
  w.drive([&] { return !w.coordinator->presenting.get(); });
  EXPECT_EQ(w.usage(), (std::vector<std::string>{"stream_start w1", "stream_end w1 taken_over"}));
  EXPECT_FALSE(w.coordinator->holdsClaim());
  w.drive([&] { return w.host.cancels() == 1; });
}

TEST(ConnectCoordinator, TheStatusHookEndsTheUsageStream) {
  ConnectWorld w;
  w.connect(w.workspace());
  // The stream drops and the workspace is found paused: the controller gives up.
  w.world.orchestrator.route(
      "GET", "/v1/workstations/w1",
      Reply{200, {{"Content-Type", "application/json"}}, R"({"workstation":{"id":"w1","status":"paused"}})"});
  // The stream was connected, so the controller does not end at once: it waits one second, asks
  // for a target, learns that the workspace is gone and only then terminates.
  w.session()->listener.lock()->connectionTerminated(0x80030023);
  w.drive([&] { return w.usage().size() == 2; });
  EXPECT_EQ(w.usage(), (std::vector<std::string>{"stream_start w1", "stream_end w1 ended"}));
  // The code is -1, which the controller sets when it gives up, and not the one the connection
  // dropped with.
  EXPECT_EQ(w.coordinator->stream().status.get(), StreamStatus::terminated(-1));
  EXPECT_TRUE(w.coordinator->presenting.get());  // the window stays until the user closes it
}

// The first piece closes the machine object but leaves the outer one open, so a runtime becomes
// its sibling: {"machine":{...},"runtime":{...}}. An empty runtime leaves the key out.
std::string machineJson(const std::string& status, const std::string& runtime) {
  return R"({"machine":{"id":"m-1","name":"m1","status":")" + status + R"("})" +
         (runtime.empty() ? "" : R"(,"runtime":)" + runtime) + "}";
}

// The extra text is appended as it is inside the outer object, so it must begin with a comma, as
// in ,"resolution":"1280x720".
std::string workstationJson(const std::string& status, const std::string& runtime,
                            const std::string& extra = "") {
  return R"({"workstation":{"id":"w1","status":")" + status + R"("})" +
         (runtime.empty() ? "" : R"(,"runtime":)" + runtime) + extra + "}";
}

std::string kind(const ReconnectTarget& target) {
  if (std::holds_alternative<ReconnectTarget::Ready>(target.value)) return "ready";
  if (std::holds_alternative<ReconnectTarget::Moving>(target.value)) return "moving";
  return "gone";
}

TEST(ConnectCoordinator, ReconnectAnswersFollowTheOrchestratorsView) {
  const auto& ours = hosttest::identity()->certDER();
  FakeHostApi::Options options;
  // Host and computer know each other from the start, so the cases need no pairing and differ only
  // in the record they serve.
  options.pairedClients = {std::string(ours.begin(), ours.end())};
  const std::string noNode = R"({"phase":"running"})";
  struct Case {
    const char* name;
    std::optional<std::string> machine;
    int status;
    std::string body;  // the machine's or the workspace's record; {PORTS} becomes the host's runtime
    std::string expected;
  };
  // A failed lookup means "gone" for a machine but "moving" for a workspace, which keeps the
  // controller waiting. A workspace that is provisioning counts as moving even when its record
  // already has a node.
  const std::vector<Case> cases = {
      {"machine provisioning", "m1", 200, machineJson("provisioning", ""), "moving"},
      {"machine paused", "m1", 200, machineJson("paused", ""), "gone"},
      {"machine lookup fails", "m1", 500, "{}", "gone"},
      {"machine back", "m1", 200, machineJson("running", "{PORTS}"), "ready"},
      {"workspace lookup fails", std::nullopt, 500, "{}", "moving"},
      {"workspace running without node", std::nullopt, 200, workstationJson("running", noNode), "moving"},
      {"workspace paused without node", std::nullopt, 200, workstationJson("paused", noNode), "gone"},
      {"workspace provisioning with node", std::nullopt, 200, workstationJson("provisioning", "{PORTS}"),
       "moving"},
      {"workspace back", std::nullopt, 200,
       workstationJson("running", "{PORTS}", R"(,"resolution":"1280x720")"), "ready"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectWorld w(options);
    const std::string der = w.host.certificateDer();
    w.world.store.save("127.0.0.1", HostIdentity::Bytes(der.begin(), der.end()));
    w.world.sessions.setStreamProfile(
        R"({"id":"p","label":"QHD","resolution":"2560x1440","width":2560,"height":1440,"fps":60,"bitrate_kbps":35000,"price_cents_per_stream_hour":0})");
    auto target = w.workspace();
    target.machine = c.machine;
    // The connect comes first because it installs the hook that is called below.
    w.connect(target);
    ASSERT_TRUE(w.coordinator->presenting.get()) << w.coordinator->error.get().value_or("");

    std::string body = c.body;
    const std::string ports = R"({"phase":"running","node_ip":"127.0.0.1","ports":{"http":)" +
                              std::to_string(w.host.httpPort()) + R"(,"https":)" +
                              std::to_string(w.host.httpsPort()) +
                              R"(,"rtsp":0,"video_udp":0,"control_udp":0,"audio_udp":0,"mic_udp":0}})";
    // The placeholder is seven characters long and is filled in here because the ports are known
    // only once this case's host runs. Bodies without it stay unchanged.
    if (auto at = body.find("{PORTS}"); at != std::string::npos) body.replace(at, 7, ports);
    const std::string path = c.machine ? "/v1/workspaces/w1/machines/m1" : "/v1/workstations/w1";
    w.world.orchestrator.route("GET", path, Reply{c.status, {{"Content-Type", "application/json"}}, body});

    std::optional<ReconnectTarget> answer;
    platform::dispatch::spawn(w.main.executor(), [&]() -> Async<void> {
      // Asks the hook directly, without dropping the stream, so neither a reconnect delay nor an
      // attempt is involved.
      answer = co_await w.coordinator->stream().refreshTarget();
    });
    w.drive([&] { return answer.has_value(); });
    EXPECT_EQ(kind(*answer), c.expected);
    if (const auto* ready = std::get_if<ReconnectTarget::Ready>(&answer->value)) {
      // A machine keeps what the claim granted; a workspace takes its own resolution.
      EXPECT_EQ(ready->config.width, c.machine ? 2560 : 1280);
      // 35000 comes from the granted profile and 25000 from the target, so a workspace's answer
      // does not carry the granted bit rate over.
      EXPECT_EQ(ready->config.bitrateKbps, c.machine ? 35000 : 25000);
    }
    // A reconnect neither claims again nor restarts the lock.
    EXPECT_EQ(w.sessionEvents("claim").size(), 1u);
    EXPECT_TRUE(w.coordinator->holdsClaim());
  }
}

TEST(PairingTarget, ParseResolutionReadsWidthByHeight) {
  struct Case {
    std::optional<std::string> text;
    std::pair<int, int> expected;
  };
  // Empty pieces around separators are ignored, so "x1280x720x" still gives two numbers, while
  // three numbers, a missing text or a piece with letters in it, such as "12a0", fall back to 1920
  // by 1080. Signs are read as part of the number.
  const std::vector<Case> cases = {
      {"2560x1440", {2560, 1440}}, {"3840\u00d72160", {3840, 2160}}, {"3840X2160", {3840, 2160}},
      {"x1280x720x", {1280, 720}}, {"1280x720x60", {1920, 1080}},    {"wide", {1920, 1080}},
      {"", {1920, 1080}},          {std::nullopt, {1920, 1080}},     {"+1280x-720", {1280, -720}},
      {"12a0x720", {1920, 1080}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PairingTarget::parseResolution(c.text), c.expected) << c.text.value_or("<none>");
}

}  // namespace
}  // namespace quarro::app
