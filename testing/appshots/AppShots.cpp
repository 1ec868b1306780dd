#include "AppShots.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "AppShotFeatures.hpp"
#include "design/Palette.hpp"
#include "models/JsonCodec.hpp"
#include "orchestrator/UrlSession.hpp"
#include "orgs/OrgList.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::testing::appshots {

using platform::dispatch::Async;

ShotContext::ShotContext(ShotFakes& fakes, platform::dispatch::MainExecutor& main,
                         platform::dispatch::VirtualClock& clock)
    : fakes(fakes),
      main(main),
      clock(clock),
      http_(std::make_unique<platform::net::HttpClient>(main.executor())) {}

ShotContext::~ShotContext() = default;

app::OrchestratorClient ShotContext::client() const {
  auto token = fakes.account.token;
  return app::OrchestratorClient(
      fakes.orchestrator.baseUrl(), [token]() -> Async<std::optional<std::string>> { co_return token; },
      app::urlSession(*http_));
}

void ShotRegistry::add(ShotPage page) {
  pages_.push_back(std::move(page));
}

const ShotPage* ShotRegistry::find(const std::string& name) const {
  auto it = std::ranges::find(pages_, name, &ShotPage::name);
  return it == pages_.end() ? nullptr : &*it;
}

void startFakes(ShotFakes& fakes) {
  auto& a = fakes.account;
  app::PersonRef user{a.userId, a.name, a.email};
  app::OrgList orgs{
      {app::Org{.id = a.orgId, .name = a.orgName, .role = app::OrgRole::owner, .owners = {user}}}, a.orgId};
  fakes.orchestrator.requireToken(a.token);
  fakes.orchestrator.route("GET", "/v1/orgs",
                           Reply{200, {{"Content-Type", "application/json"}}, orgs.toJson().dump()});
  fakes.orchestrator.start();
}

void addAllShots(ShotRegistry& shots, ShotFakes& fakes) {
#define QUARRO_APPSHOT_CALL(Name) add##Name##Shots(shots, fakes);
  QUARRO_APPSHOT_FEATURES(QUARRO_APPSHOT_CALL)
#undef QUARRO_APPSHOT_CALL
}

namespace {

constexpr double shotWidth = 1280;
constexpr double windowHeight = 800;
constexpr double probeHeight = 8000;  // room for a long page to lay out at its own height

// Runs the views, their tasks and the answers of the fakes (real sockets) until every request sent has its
// answer (but those the fake holds on purpose) and nothing has happened for a few rounds after. A quiet spell
// alone is no sign: on a loaded machine the fake's answer can take longer than any spell. Virtual time
// stands still: a page that wants time to pass moves it in `prepare`. False if the page still waits for
// answers when the time allowed is up (a page that is never quiet is drawn as it is then).
bool settleWithNetwork(ui::HeadlessHost& host, platform::dispatch::MainExecutor& main, ShotFakes& fakes) {
  using namespace std::chrono;
  auto answered = [&fakes] {
    return platform::net::HttpClient::requestsUnderWay() <= fakes.orchestrator.server().hangingRequests();
  };
  auto giveUp = steady_clock::now() + seconds(30);
  for (int quiet = 0; quiet < 3 && steady_clock::now() < giveUp;) {
    host.settle();
    const bool ran = main.runUntil(steady_clock::now() + milliseconds(20)) > 0;
    quiet = ran || !answered() ? 0 : quiet + 1;
  }
  host.settle();
  return answered();
}

}  // namespace

std::expected<void, std::string> renderShot(const ShotPage& page, ShotFakes& fakes, ui::Appearance appearance,
                                            const std::string& path) {
  platform::dispatch::MainExecutor main;
  platform::dispatch::VirtualClock clock([&main] { main.poll(); });
  ShotContext context(fakes, main, clock);
  auto root = page.open(context);
  bool content = page.height == ShotPage::Height::content;
  ui::HeadlessHost host(
      main, clock,
      [&root] {
        // On the window's background, as the app shows its pages.
        return ui::ZStack(ui::Rectangle().fill(app::Palette::standard().base100), root())
            .modifier(app::paletteTheme());
      },
      {shotWidth, content ? probeHeight : windowHeight}, appearance);
  const std::unexpected<std::string> unanswered("the fakes had not answered every request after 30 s");
  if (!settleWithNetwork(host, main, fakes)) return unanswered;
  if (page.prepare) {
    page.prepare(context, host);
    if (!settleWithNetwork(host, main, fakes)) return unanswered;
  }
  if (content) {
    // As tall as the content with a bottom margin like its top one, at first.
    double top = probeHeight, bottom = 0;
    for (auto& n : host->allNodes()) {
      if (n.frame.height >= probeHeight) continue;  // the root and whatever fills the window
      top = std::min(top, n.frame.y);
      bottom = std::max(bottom, n.frame.maxY());
    }
    double height =
        std::max(windowHeight, bottom > 0 ? std::ceil(bottom + std::max(0.0, top)) : windowHeight);
    host->setSize({shotWidth, height});
    if (!settleWithNetwork(host, main, fakes)) return unanswered;
    // The nodes end where the content does, not where the page's own bottom padding does: a page that still
    // scrolls at this height is that much taller.
    auto topmost = [&host, &height] {
      double y = height;
      for (auto& n : host->allNodes())
        if (n.frame.height < height) y = std::min(y, n.frame.y);
      return y;
    };
    const ui::Point middle{shotWidth / 2, height / 2};
    const double before = topmost();
    host->handle(ui::MouseWheel{middle, 0, -probeHeight, true});
    if (!settleWithNetwork(host, main, fakes)) return unanswered;
    if (const double hidden = std::ceil(before - topmost()); hidden > 0) {
      host->handle(ui::MouseWheel{middle, 0, probeHeight, true});
      host->setSize({shotWidth, height + hidden});
      if (!settleWithNetwork(host, main, fakes)) return unanswered;
    }
  }
  return host->writePng(path);
}

}  // namespace quarro::testing::appshots
