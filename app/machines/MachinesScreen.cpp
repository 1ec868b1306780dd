/*
 * Builds the Machines page for the selected workspace and connects its buttons to the models. On a
 * redraw body() asks the listing for the card and the machines model for that card's slice, from
 * which full() and subtitle() derive the header, while connectTarget() turns a clicked machine
 * into a stream address. Credit and applications are read by a task keyed on the workspace;
 * pulling to refresh reloads the workspace list and then the machines. The header button and the
 * section below share one flag, so a click above opens the attach sheet below.
 */
#include "machines/MachinesScreen.hpp"

#include <algorithm>
#include <cctype>

#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/Task.hpp"
#include "quarro/platform/dispatch/TaskGroup.hpp"

#include "apps/ApplicationsViewModel.hpp"
#include "design/NoWorkspaceNotice.hpp"
#include "design/OpenUrlAction.hpp"
#include "design/PageHeader.hpp"
#include "design/Palette.hpp"
#include "design/PillButton.hpp"
#include "machines/MachinesSection.hpp"
#include "quarro/platform/ui/BuildContext.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "streaming/window/StreamWindow.hpp"

namespace quarro::app {

using namespace platform::ui;
using platform::dispatch::Async;

// Decides whether the attach button is disabled. A limit of 0, which is also what a list without
// the field decodes to, counts as no limit. With a limit of 2 and the statuses "Running", "PAUSED"
// and "failed", two machines take a slot, so the account is full: a failed machine counts like a
// running one.
bool MachinesScreen::full(const MachinesViewModel::Workspace& slice) {
  if (slice.limit == 0) return false;
  const auto taken = std::ranges::count_if(slice.machines, [](const MachineView& view) {
    // Lowered on a copy because the service's spelling may vary in case; the unsigned char
    // matters, as std::tolower is undefined for negative values.
    std::string status = view.machine.status;
    std::ranges::transform(status, status.begin(), [](unsigned char c) { return std::tolower(c); });
    return status != "paused";
  });
  return taken >= slice.limit;
}

// A limit below 1 leaves the second half of the sentence out. 2 is written as "two", while 1 or 3
// appear as digits.
std::string MachinesScreen::subtitle(std::int64_t limit) {
  if (limit < 1) return "Attached beside your workspace";
  return "Attached beside your workspace — " + (limit == 2 ? std::string("two") : std::to_string(limit)) +
         " at a time on this account.";
}

std::optional<PairingTarget> MachinesScreen::connectTarget(const WorkspaceListing::Card& card,
                                                           const MachineView& view) {
  // The address is the one thing a stream can't do without. Missing ports are tolerated and leave
  // the target's own defaults in place.
  if (!view.runtime || !view.runtime->nodeIp || view.runtime->nodeIp->empty()) return std::nullopt;
  PairingTarget target;
  target.address = *view.runtime->nodeIp;
  if (view.runtime->ports) {
    target.httpPort = static_cast<int>(view.runtime->ports->http);
    target.httpsPort = static_cast<int>(view.runtime->ports->https);
  }
  // The requested picture and bitrate are the same for each machine, whatever its size or the
  // window it will show in.
  target.width = 1920;
  target.height = 1080;
  target.bitrateKbps = 25000;
  target.workstationId = card.id;
  target.region = card.region;
  target.machine = view.machine.name;
  return target;
}

namespace {

// The credit of the workspace's organization, for its strip, beside the workspace's applications; the
// parameters live in the coroutine's frame.
Async<void> loadWorkspace(MachinesViewModel* machines, ApplicationsViewModel* applications,
                          std::shared_ptr<SignedInSession> auth, WorkspaceListing::Card card) {
  if (!auth) co_return;
  // Each read holds its own model's guard.
  auto executor = co_await boost::asio::this_coro::executor;
  // Two groups, because the two models have separate lifetimes: each group's executor is tied to
  // the model whose coroutine it runs, so one model ending doesn't decide the fate of the other's
  // read.
  platform::dispatch::TaskGroup credit(platform::dispatch::guardedExecutor(executor, machines->lifetime()));
  std::optional<platform::dispatch::TaskGroup> apps;
  if (card.org) credit.spawn(machines->loadCredit(card.id, *card.org, auth));
  if (applications) {
    apps.emplace(platform::dispatch::guardedExecutor(executor, applications->lifetime()));
    apps->spawn(applications->load(auth, card.id, card.region));
  }
  // Both groups are filled before the first wait, so waiting for the credit first doesn't hold
  // back the applications.
  co_await credit.waitForAll();
  if (apps) co_await apps->waitForAll();
}

}  // namespace

View MachinesScreen::body() const {
  return Component(
      [s = *this](BuildContext& ctx) -> View {
        // Component state, so the flag outlives a redraw; a plain local would close the sheet
        // whenever the page is rebuilt.
        auto attaching = ctx.state(false);
        auto& p = palette(ctx.environment());
        auto executor = s.main->executor();
        auto card = s.workspaces->selected(s.workspaceId);
        View content;
        std::function<Async<void>()> loadTask;
        // This branch leaves loadTask empty, which is why the task further down is attached only
        // when there is a card.
        if (!card) {
          content = NoWorkspaceNotice{
              "No workspace yet",
              "Machines are attached to a workspace. Create one on the Workspace screen and "
              "this is where they will be."};
        } else {
          auto slice = s.machines->workspace(card->id);
          // Used by the header button and by the section's unpaid note. It captures copies, since
          // it runs long after this redraw, and does nothing when the page was given no checkout
          // or the environment has no way to open links.
          auto openCheckout = [checkout = s.checkoutUrl, id = card->id,
                               open = ctx.environment().get<OpenUrlAction>()] {
            if (!checkout || !open) return;
            auto url = checkout(id);
            // Only secure links are handed to the browser.
            if (url.starts_with("https://")) open(url);
          };
          View button;
          // A workspace waiting for a card can't attach, so the checkout button takes the attach
          // button's place and the limit isn't looked at.
          if (card->pendingPayment) {
            button = PillButton{.title = "Add a card",
                                .systemImage = "creditcard",
                                .kind = PillButton::Kind::filled(p.primary),
                                .action = openCheckout};
          } else {
            // Once loaded with neither machines nor a saved environment, the section normally
            // shows its own filled "Set up the workspace" button. The header button is then only
            // outlined, so that two filled buttons don't compete.
            const bool outline =
                !slice.state.isNotLoaded() && slice.machines.empty() && slice.currentEnv == 0;
            const bool full = MachinesScreen::full(slice);
            std::optional<std::string> help;
            if (full)
              help = "This account already runs " + std::to_string(slice.limit) +
                     " machines. Pause or delete one to attach another.";
            button = PillButton{
                .title = "Attach a machine",
                .systemImage = "cpu",
                .kind = outline ? PillButton::Kind::outline() : PillButton::Kind::filled(p.primary),
                .disabled = full,
                .help = help,
                .action = [attaching]() mutable { attaching.set(true); }};
          }
          auto connect = s.connect;
          auto auth = s.auth;
          // The card is copied out of the optional because the callback outlives this redraw. A
          // machine without an address gives no target, and the click then does nothing.
          auto onConnect = [connect, auth, executor, card = *card](const MachineView& view) {
            auto target = connectTarget(card, view);
            if (!target || !connect || !auth) return;
            platform::dispatch::spawn(executor, [connect, auth, target = *target]() -> Async<void> {
              // Named first: g++ 12 destroys a callable converted inside a co_await expression twice,
              // and this one holds the session.
              ConnectCoordinator::TokenProvider token = [auth] { return auth->validAccessToken(); };
              co_await connect->connect(target, std::move(token));
            });
          };
          // A function that creates the coroutine, not a started one, so each start of the task
          // gets a fresh read. It doesn't read the machines themselves; those come from the
          // model's load().
          loadTask = [machines = s.machines, applications = s.applications, auth = s.auth, card = *card] {
            return loadWorkspace(machines, applications, auth, card);
          };
          // The values follow the member order of MachinesSection up to its tunnels; the later
          // members are set by name below. A member inserted among the first ones shifts this
          // list.
          MachinesSection section{card->id,
                                  s.machines,
                                  s.workspaces->catalog(),
                                  onConnect,
                                  s.onOpenApp,
                                  s.onSetUpWorkspace,
                                  card->pendingPayment,
                                  card->name,
                                  openCheckout,
                                  s.myDeviceId,
                                  s.main,
                                  s.tunnels};
          section.attachingExternally = attaching;
          section.applications = s.applications;
          section.terminal = s.terminal;
          section.refreshToken = s.refreshToken;
          // Availability depends on the region, so the card's region is fixed here and the attach
          // flow has to pass just a size.
          section.isSizeAvailable = [listing = s.workspaces, region = card->region](const std::string& size) {
            return listing->isSizeAvailable(size, region);
          };
          content = VStack(24, HAlign::leading,
                           View(PageHeaderRow{"Machines", subtitle(slice.limit), button.fixedSize()}),
                           View(section));
        }
        View page =
            ScrollView(VStack(24, HAlign::leading, content)
                           .maxWidth(1040)
                           .padding(EdgeInsets{32, 32, 40, 32})
                           .fillWidth())
                .scrollIndicators(true)
                .background(p.base100)
                .refreshable([auth = s.auth, listing = s.workspaces, machines = s.machines, executor,
                              id = s.workspaceId] {
                  // Both models are used again after suspension points, so the spawn is tied to
                  // both lifetimes.
                  platform::dispatch::spawn(
                      executor, listing->lifetime(), machines->lifetime(),
                      [auth, listing, machines, id]() -> Async<void> {
                        // The order matters: the machines model is handed the workspaces the
                        // listing has just loaded, with their regions, so the list has to be
                        // renewed first.
                        co_await listing->reload(auth);
                        std::vector<MachinesViewModel::WorkspaceRef> loaded;
                        for (auto& c : listing->loadedCards().value_or(std::vector<WorkspaceListing::Card>{}))
                          loaded.push_back({c.id, c.region});
                        co_await machines->load(auth, std::move(loaded));
                        // Selected again instead of reusing the earlier card, because the reload
                        // may have removed it or changed its organization.
                        auto card = listing->selected(id);
                        if (card && card->org) co_await machines->loadCredit(card->id, *card->org, auth);
                      });
                });
        // Keyed by the workspace: choosing another one cancels the read and starts it for the new one.
        if (card && (card->org || s.applications))
          page = page.task("machines-" + card->id, loadTask, TaskPriority::userInitiated);
        // The stream window and the alert both read the coordinator, so without one the page ends
        // here.
        if (!s.connect) return page;
        auto* connect = s.connect;
        if (s.streamWindow) page = app::streamWindow(page, *connect, *s.streamWindow);
        // The alert has no state of its own: it shows while the coordinator holds an error, and
        // closing it clears that error. Setting the binding to true changes nothing.
        auto showing = Binding<bool>([connect] { return connect->error->has_value(); },
                                     [connect](bool shown) {
                                       if (!shown) connect->error = std::nullopt;
                                     });
        return page.alert("Couldn't connect", showing, {AlertButton{"OK", ButtonRole::cancel, {}}},
                          connect->error->value_or(""));
      },
      "MachinesScreen");
}

}  // namespace quarro::app
