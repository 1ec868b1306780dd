// The workspace page's neighbours in the app: what it reads of the machines model, and Connect through the
// page's own connect flow, whose failure the page shows.
#include <gtest/gtest.h>

#include <algorithm>

#include "quarro/platform/audio/RecordingAudioOutput.hpp"
#include "quarro/platform/dispatch/VirtualClock.hpp"
#include "quarro/platform/video/HeadlessSink.hpp"

#include "quarro/platform/ui/HeadlessHost.hpp"

#include "shell/ShellNeighbours.hpp"
#include "streaming/host/tests/HostTestSupport.hpp"
#include "streaming/media/tests/StreamTestSupport.hpp"

namespace quarro::app {
namespace {

using namespace std::chrono_literals;
using platform::dispatch::Async;

// Exercises ShellNeighbours in three roles: as a reader of a machines model filled by hand, as the
// source of the save button, and as the start of a connect. The first two tests leave out the
// coordinator and set the models' state directly, so they need no server. The third joins a
// ConnectCoordinator and a workspaces model to a fake host world, starts a connect and runs the
// shared main executor until the coordinator reports an error. The session handed to the
// neighbours has the fixed token "tok", so no sign-in takes place.
class TokenSession : public SignedInSession {
 public:
  Async<std::optional<std::string>> validAccessToken() override { co_return std::string("tok"); }
};

MachineView view(std::string name, std::string status) {
  MachineView v;
  // The id is made before name is moved from; after the move the string's content could not be
  // relied on. For example, view("a", "running") gets the id "m-a".
  v.machine.id = "m-" + name;
  v.machine.name = std::move(name);
  v.machine.status = std::move(status);
  return v;
}

TEST(ShellNeighbours, ReadTheMachinesModelsSliceOfTheWorkspace) {
  auto machines = std::make_shared<MachinesViewModel>();
  MachinesViewModel::Workspace slice;
  slice.state = MachinesViewModel::ReadState::loaded({});
  slice.machines = {view("a", "running"), view("b", "deleted"), view("c", "paused")};
  // Three default jobs are enough, as only their number is checked.
  slice.jobs = std::vector<Job>(3);
  slice.envVersions = 5;
  slice.limit = 2;
  machines->byWorkspace = {{"w1", slice}};
  ShellNeighbours n(
      {.model = std::make_shared<WorkstationsViewModel>(),
       .machines = machines,
       .applications = std::make_shared<ApplicationsViewModel>(),
       .auth = std::make_shared<TokenSession>(),
       .environment = std::make_shared<EnvironmentViewModel>(EnvironmentViewModel::Services{})});
  EXPECT_EQ(n.machineStatuses("w1"), (std::vector<std::string>{"running", "deleted", "paused"}));
  // A deleted machine drops out of the live names while a paused one stays, so "b" goes and "a"
  // and "c" keep their order. The statuses above still list all three.
  EXPECT_EQ(n.liveMachineNames("w1"), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(n.jobCount("w1"), 3);
  EXPECT_EQ(n.environmentVersions("w1"), 5);
  EXPECT_EQ(n.machineLimit("w1"), 2);
  // A workspace the model does not know has nothing.
  EXPECT_TRUE(n.machineStatuses("w-unknown").empty());
  EXPECT_EQ(n.machineLimit("w-unknown"), 0);
  // Without a connect flow, Connect does nothing.
  WorkstationCardData card;
  card.id = "w1";
  n.connect(card);
  EXPECT_FALSE(n.connectingId());
}

TEST(ShellNeighbours, TheSaveButtonBelongsToTheWorkspaceWhoseEnvironmentIsKnownAndAsksForTheSaveDialog) {
  ShellNeighbours n(
      {.model = std::make_shared<WorkstationsViewModel>(),
       .machines = std::make_shared<MachinesViewModel>(),
       .applications = std::make_shared<ApplicationsViewModel>(),
       .auth = std::make_shared<TokenSession>(),
       .environment = std::make_shared<EnvironmentViewModel>(EnvironmentViewModel::Services{})});
  // Nothing loaded yet: no button.
  EXPECT_FALSE(n.saveEnvironmentButton("w1"));
  EnvironmentViewModel::Entry entry;
  entry.id = "w1";
  entry.name = "Render farm";
  entry.status = WorkstationStatus::running;
  // Setting the state directly takes the place of a load. The button is matched on the entry's id,
  // so "w1" gets one and "w2" does not.
  n.environment().state = EnvironmentViewModel::ViewState::loaded({entry});
  // Another workspace's environment is not this one's, even as the model's first entry.
  EXPECT_FALSE(n.saveEnvironmentButton("w2"));
  ASSERT_TRUE(n.saveEnvironmentButton("w1"));
  // The window holds nothing but the button. Its builder dereferences the optional, which the
  // ASSERT above has shown to be filled for "w1".
  platform::ui::HeadlessHost host([&] { return *n.saveEnvironmentButton("w1"); }, {300, 80});
  auto buttons = host->findAll(platform::ui::Query::role("button"));
  ASSERT_FALSE(buttons.empty());
  auto f = buttons.front().frame;
  // A press and a release at the same point, the middle of the button's frame, make up the click.
  // The flag is read after the window has settled.
  host->handle(platform::ui::MouseDown{{f.x + f.width / 2, f.y + f.height / 2}});
  host->handle(platform::ui::MouseUp{{f.x + f.width / 2, f.y + f.height / 2}});
  host.settle();
  EXPECT_TRUE(*n.confirmingSave);
}

TEST(ShellNeighbours, ConnectClaimsTheWorkspaceThroughThePagesConnectFlow) {
  auto& main = platform::dispatch::MainExecutor::shared();
  // The executor is shared by the whole process, so work that an earlier test left ready on it is
  // run before this test builds its world.
  main.poll();
  hosttest::HostWorld world;
  world.orchestrator.addWorkstation(
      R"({"id":"w1","name":"Render farm","status":"running","region":"us-east-1"})");
  // Another device streams the workspace: the claim is refused and the page is told why.
  world.sessions.holdBy("/v1/workstations/w1/session", "another-device");
  platform::dispatch::VirtualClock clock([&] { main.poll(); });
  streamtest::SessionRecorder recorder;
  ConnectServices env;
  env.host = world.environment();
  // The host and stream services run on the virtual clock, while the wait further down uses the
  // steady clock, because the fake servers answer in real time.
  env.host.clock = clock;
  env.stream.main = main;
  env.stream.clock = clock;
  // Sessions, pictures and sound go to recording or headless objects, so the connect flow needs no
  // display or audio device.
  env.stream.makeSession = recorder.factory();
  env.stream.makePictureSink = [] { return std::make_shared<platform::video::HeadlessSink>(); };
  env.stream.makeAudioOutput = [] { return std::make_shared<platform::audio::RecordingAudioOutput>(); };
  env.stream.settings = world.settings;
  env.deviceId = [] { return std::string("dev-1"); };
  auto coordinator = std::make_shared<ConnectCoordinator>(std::move(env));

  WorkstationsViewModel::Services services;
  services.clock = clock;
  services.clients.session = sharedUrlSession();
  auto base = world.orchestrator.baseUrl();
  services.clients.baseUrl = [base](std::optional<std::string_view>) { return base; };
  auto model = std::make_shared<WorkstationsViewModel>(services);
  ShellNeighbours n({.model = model,
                     .machines = std::make_shared<MachinesViewModel>(),
                     .applications = std::make_shared<ApplicationsViewModel>(),
                     .auth = std::make_shared<TokenSession>(),
                     .coordinator = coordinator,
                     .environment = std::make_shared<EnvironmentViewModel>(EnvironmentViewModel::Services{}),
                     .main = main});
  WorkstationCardData card;
  card.id = "w1";
  card.region = "us-east-1";
  n.connect(card);
  // connect returns before the claim is answered, so the executor is run in slices of 2 ms until
  // an error appears. After 10 seconds the loop simply ends, and the checks below fail instead of
  // the test hanging.
  auto giveUp = std::chrono::steady_clock::now() + 10s;
  while (!coordinator->error.get() && std::chrono::steady_clock::now() < giveUp)
    main.runUntil(std::chrono::steady_clock::now() + 2ms);
  // The claim went out for the workspace from this device.
  auto events = world.sessions.events();
  EXPECT_NE(std::find(events.begin(), events.end(), "claim /v1/workstations/w1/session dev-1"), events.end());
  EXPECT_EQ(coordinator->error.get(),
            std::optional<std::string>("This workspace is in use on another device."));
  // A refused connect must not leave the workspace marked as connecting, and the other device must
  // still hold the session afterwards.
  EXPECT_FALSE(n.connectingId());
  EXPECT_EQ(world.sessions.holder("/v1/workstations/w1/session"), "another-device");
}

}  // namespace
}  // namespace quarro::app
