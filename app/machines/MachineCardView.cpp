/*
 * Builds a machine's card from a copy of its inputs plus the busy and pending maps of the machines
 * model. Small readings of status, size, price and notes each return nothing when they don't
 * apply, and body() adds a row only for those that return something. Pause, resume and delete go
 * to the model as spawned tasks, found again by a key of workspace and machine name. Opening an
 * application first passes a check for SSH hosts; when there are none, the application is
 * remembered, a strip asks for set-up, and a successful set-up resumes the opening.
 */
#include "machines/MachineCardView.hpp"

#include <cmath>
#include <limits>

#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/Task.hpp"

#include "design/Card.hpp"
#include "design/MeterRow.hpp"
#include "design/Palette.hpp"
#include "design/PillButton.hpp"
#include "design/StatusPill.hpp"
#include "design/Ticking.hpp"
#include "design/TypeScale.hpp"
#include "machines/AppStripView.hpp"
#include "machines/ConnectSplitButton.hpp"
#include "machines/MachineApps.hpp"
#include "machines/MachineCardLine.hpp"
#include "machines/MachinesViewModel.hpp"
#include "machines/NeedsAccessStrip.hpp"
#include "models/Bytes.hpp"
#include "models/MachineHold.hpp"
#include "models/Money.hpp"
#include "orgs/OrgText.hpp"
#include "quarro/platform/ui/BuildContext.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/Publisher.hpp"
#include "terminal/TerminalAccess.hpp"
#include "workspaces/WorkstationCardData.hpp"

namespace quarro::app {

using namespace platform::ui;
using namespace std::chrono_literals;

namespace {

using Action = MachinesViewModel::Action;

// One timer for all cards, created on first use, so their clocks move together.
const std::shared_ptr<TimerPublisher>& every30s() {
  static auto timer = TimerPublisher::every(30s);
  return timer;
}
const std::shared_ptr<TimerPublisher>& every1s() {
  static auto timer = TimerPublisher::every(1s);
  return timer;
}

// No session to hand over: the set-up says to sign in first.
platform::dispatch::Async<std::optional<std::string>> noSession() {
  co_return std::nullopt;
}

// The reason counts only while the status is no capacity, so one left over from an earlier refusal
// has no effect. The status ignores letter case; the reason must match exactly.
bool quotaRefusal(const MachineCardView& c) {
  return MachineCardLine::status(c.view.machine.status) == WorkstationStatus::noCapacity &&
         c.view.machine.noCapacityReason == "quota";
}

// Empty for another status, for a quota refusal, and for a missing or unreadable deadline. The
// note and the action buttons both rely on this answer, so they agree on whether the machine is
// still waiting.
std::optional<TimePoint> waitingUntil(const MachineCardView& c) {
  if (MachineCardLine::status(c.view.machine.status) != WorkstationStatus::noCapacity || quotaRefusal(c))
    return std::nullopt;
  return WorkstationCardData::parseDate(c.view.waitUntil);
}

// The pill; counting down every second to the next attempt when one is known.
View pill(const MachineCardView& c, TimePoint now) {
  const auto status = MachineCardLine::status(c.view.machine.status);
  std::optional<std::string> title;
  if (quotaRefusal(c)) title = "At our limit";
  std::optional<TimePoint> retry;
  // The countdown runs to the next attempt, not to the end of the waiting period, which only the
  // note mentions. A quota refusal gets its own title and no countdown.
  if (status == WorkstationStatus::noCapacity && !quotaRefusal(c))
    retry = WorkstationCardData::parseDate(c.view.machine.nextAttemptAt);
  // Without a countdown the plain pill is enough, and its uptime follows the card's slower clock.
  if (!retry)
    return StatusPill{status, title, MachineCardLine::uptime(status, c.view.machine.runningSince, now),
                      false};
  // A component of its own, because it needs a separate clock state that ticks every second while
  // the card's moves every 30.
  return Component(
      [status, title, retry = *retry](BuildContext& ctx) -> View {
        auto tick = ctx.state(ctx.clock().wallNow());
        return View(StatusPill{status, title, MachineCardLine::retryCountdown(retry, tick.get()), false})
            .modifier(Ticking{tick, every1s()});
      },
      "MachineCountdownPill");
}

View small(std::string text, Color tone) {
  return Text(std::move(text)).font(TypeScale::subheadline()).foregroundColor(tone).fixedSize(false, true);
}

// The unlimited maximum width lets the cells of a row share its space; `wide` reserves at least
// 116 for a long value. The last cell of a row passes false for `divider`, so no line is drawn
// against the outer border.
View stat(const std::string& label, const std::string& value, bool wide, bool divider, const Palette& p) {
  auto cell =
      VStack(3, HAlign::leading, Text(label).font(TypeScale::caption()).foregroundColor(p.subtle),
             Text(value).font(TypeScale::body(FontWeight::medium)).foregroundColor(p.content).lineLimit(1))
          .frame(FrameSpec{.minWidth = wide ? 116.0 : 0.0,
                           .maxWidth = std::numeric_limits<double>::infinity(),
                           .alignment = Alignment::leading()})
          .padding(EdgeInsets{10, 12, 10, 12});
  if (!divider) return cell;
  return cell.overlay(Rectangle().fill(p.base300).frame(1, std::nullopt), Alignment::trailing());
}

View specs(const MachineCardView& c, const Palette& p) {
  auto size = c.size();
  const auto& m = c.view.machine;
  // With no matching catalogue size, the raw size id stands in for the GPU name, so the card still
  // tells machines apart, and the memory figures become dashes.
  const std::string gpu = size ? size->gpu : m.sizeId;
  const std::string vram = size ? size->vramLabel : "—";
  const std::string ram = size ? size->ramLabel : "—";
  const std::string disk = storageSizeLabel(m.homeUsedGb);
  const std::string env = m.envVersion ? "v" + std::to_string(*m.envVersion) : "—";
  auto oneRow = HStack(0, VAlign::center, stat("GPU", gpu, true, true, p), stat("VRAM", vram, false, true, p),
                       stat("RAM", ram, false, true, p), stat("Disk", disk, false, true, p),
                       stat("Env", env, false, false, p));
  auto twoRows = VStack(
      0, HAlign::leading,
      HStack(0, VAlign::center, stat("GPU", gpu, true, true, p), stat("VRAM", vram, false, true, p),
             stat("RAM", ram, false, false, p)),
      Rectangle().fill(p.base300).frame(std::nullopt, 1),
      HStack(0, VAlign::center, stat("Disk", disk, false, true, p), stat("Env", env, false, false, p)));
  // The candidates are tried in order, so the single row must come first; the split layout is used
  // when the width is too small for it.
  return ViewThatFits({oneRow, twoRows}, Axis::horizontal)
      .background(p.base100)
      .clipShape(RoundedRectangle(RadiusScale::box))
      .border(p.base300, 1, RoundedRectangle(RadiusScale::box));
}

// Title and caption are each optional, and one that is missing leaves no empty line behind.
View holdStrip(const MachineHold& hold, const Palette& p) {
  std::vector<View> lines;
  if (auto title = hold.title())
    lines.push_back(Text(*title).font(TypeScale::body(FontWeight::medium)).foregroundColor(p.warning));
  if (auto caption = hold.caption())
    lines.push_back(Text(*caption).font(TypeScale::subheadline()).foregroundColor(p.muted));
  return VStack(2, HAlign::leading, std::move(lines))
      .fillWidth(Alignment::leading())
      .padding(EdgeInsets{12, 16, 12, 16})
      .background(p.pausedBg)
      .clipShape(RoundedRectangle(RadiusScale::box))
      .accessibilityCombined();
}

}  // namespace

// Returns a copy, or nothing both when the catalogue hasn't loaded and when it lacks this size.
// Callers that must tell these two apart, as priceNote does, check `catalog` themselves.
std::optional<CatalogSize> MachineCardView::size() const {
  if (!catalog) return std::nullopt;
  if (catalog->base.id == view.machine.sizeId) return catalog->base;
  for (auto& s : catalog->sizes)
    if (s.id == view.machine.sizeId) return s;
  return std::nullopt;
}

// Needs three things at once: a running status, a known size and a readable start time. The meter
// row appears only when this returns a value.
std::optional<std::int64_t> MachineCardView::accruedCents(std::chrono::system_clock::time_point now) const {
  auto s = size();
  auto start = WorkstationCardData::parseDate(view.machine.runningSince);
  if (MachineCardLine::status(view.machine.status) != WorkstationStatus::running || !s || !start)
    return std::nullopt;
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - *start).count();
  // Only whole minutes count, as in the uptime, and a start time ahead of this clock gives 0
  // rather than a negative cost.
  const std::int64_t minutes = elapsed > -60 ? elapsed / 60 : 0;
  // Adding half of the divisor rounds half up in integers: 5 minutes at 150 cents an hour are 750,
  // plus 30 is 780, divided by 60 is 13 for an exact 12.5.
  return (minutes * s->hourlyCents + 30) / 60;
}

std::optional<std::string> MachineCardView::statusNote(std::string_view timeZone) const {
  switch (MachineCardLine::status(view.machine.status)) {
    case WorkstationStatus::running:
    case WorkstationStatus::pendingPayment:
      return std::nullopt;
    case WorkstationStatus::paused: {
      const std::string kept =
          "Its disk is kept as a snapshot and comes back with it, so what is installed here is still here "
          "tomorrow. ";
      // Without the size list the storage price is unknown: say so rather than name a figure of nothing.
      if (!catalog)
        return kept +
               "What is on it keeps billing at a price we cannot show until the size list loads; deleting "
               "the "
               "machine is what ends that.";
      // A negative usage figure is treated as 0, so the note can't show a negative price.
      const double used = static_cast<double>(std::max<std::int64_t>(0, view.machine.homeUsedGb));
      // The product is rounded once, to whole cents, instead of rounding per gigabyte: 40 GB at 8
      // cents come to 320.
      const auto cents = static_cast<std::int64_t>(std::round(catalog->storageCentsPerGbMonth * used));
      return kept + "What is on it keeps billing at " + Money::billing(cents) +
             "/mo; deleting the machine is what ends that.";
    }
    case WorkstationStatus::provisioning:
      return "Getting ready · driver loading, Shared mounting, environment mounting.";
    case WorkstationStatus::noCapacity:
      // Must precede the waiting check: that one returns nothing for a quota refusal, which would
      // then get the text about no free machine.
      if (quotaRefusal(*this))
        return "Quarro is at its limit for machines running at once. Nothing was started and nothing was "
               "charged. "
               "A smaller size may fit, and pausing a machine frees room.";
      // With a known deadline the note says that attempts go on; otherwise the text below says
      // that the try is over.
      if (auto until = waitingUntil(*this)) return MachineCardLine::waitingNote(*until, timeZone);
      return "There was no machine of this size free. Nothing was started and nothing was charged — try "
             "again, or "
             "attach a different size.";
  }
  return std::nullopt;
}

// The counterpart of accruedCents: it speaks only when the size is unknown, so meter and note
// don't appear together. A running machine with a known size but no readable start time shows
// neither.
std::optional<std::string> MachineCardView::priceNote() const {
  if (MachineCardLine::status(view.machine.status) != WorkstationStatus::running || size())
    return std::nullopt;
  if (!catalog) return "What this machine costs is unknown until the size list loads.";
  return "What this machine costs is unknown: its size is not in the size list.";
}

std::optional<std::string> MachineCardView::envNotice() const {
  // Unknown versions print as "?", here when the machine reports none and below when the current
  // one is under 1, so the sentences still read whole.
  const std::string e = view.machine.envVersion ? std::to_string(*view.machine.envVersion) : "?";
  const std::string c = currentEnv >= 1 ? std::to_string(currentEnv) : "?";
  // An absent state becomes empty text, which matches neither case below and so gives no notice.
  const std::string state = view.envState.value_or("");
  if (state == "stale")
    return "This machine runs v" + e + "; v" + c +
           " is current. A machine keeps the version it started with — attach a new one to run the newest.";
  if (state == "diverged")
    return "This machine runs v" + e + ", and it was promoted from here. The workspace has published v" + c +
           " since, so this machine's own layer is no longer what other machines clone. It keeps running v" +
           e + "; a new machine gets the current one.";
  return std::nullopt;
}

std::optional<std::string> MachineCardView::jobsNote() const {
  // Zero and negative counts both mean there is nothing to warn about.
  if (unfinishedJobs < 1) return std::nullopt;
  if (unfinishedJobs == 1) return "1 job is still running on this machine. Pausing it ends them.";
  return std::to_string(unfinishedJobs) + " jobs are still running on this machine. Pausing it ends them.";
}

View MachineCardView::body() const {
  return Component(
      [c = *this](BuildContext& ctx) -> View {
        // These states survive rebuilds, while the locals after them are computed anew each time.
        // Setting one from a handler is what makes the strip, the alert or the dialog appear.
        auto confirmingDelete = ctx.state(false);
        auto needsAccessFor = ctx.state(std::optional<WorkstationApp>());
        auto confirmingAccess = ctx.state(false);
        auto now = ctx.state(ctx.clock().wallNow());
        auto& p = palette(ctx.environment());
        // Precondition: the model must be set, as it is used unconditionally below. `terminal` and
        // `tunnels` may be null and are tested first.
        auto* model = c.model;
        auto executor = c.main->executor();
        const auto& m = c.view.machine;
        const auto status = MachineCardLine::status(m.status);
        // Both maps are searched with this key, so it has to be built the same way as the model
        // builds it.
        const std::string key = MachinesViewModel::machineKey(c.workspaceId, m.name);
        // Held in a local so that the iterator found next points into a map that lives until the
        // end of this build.
        const auto busyAll = *model->busy;
        auto busyEntry = busyAll.find(key);
        // An entry of any action makes the card busy and locks its buttons; only pause and resume
        // also show progress on their own button, so a delete just disables them.
        const bool busy = busyEntry != busyAll.end();
        const bool pausing = busy && busyEntry->second == Action::pause;
        const bool starting = busy && busyEntry->second == Action::resume;
        // A session recorded on a machine that isn't running is ignored, so no hold strip appears
        // for it.
        const auto hold = status == WorkstationStatus::running
                              ? MachineHold::of(m.activeSession, c.myDeviceId)
                              : MachineHold::free();
        // Makes a click handler for an action. The handler captures ids and pointers by value
        // because it runs after this builder has returned; nothing is started until the click.
        auto act = [model, executor, workspace = c.workspaceId, name = m.name](Action action) {
          return [model, executor, workspace, name, action] {
            platform::dispatch::spawn(executor, model->lifetime(), model->lifecycle(action, workspace, name));
          };
        };

        std::vector<View> rows;
        rows.push_back(
            HStack(0, VAlign::top,
                   Text(m.name).font(TypeScale::title4(FontWeight::semibold)).foregroundColor(p.content),
                   Spacer(), pill(c, now.get())));
        rows.push_back(specs(c, p));
        if (auto cents = c.accruedCents(now.get())) {
          // Can be dereferenced without a test, since accruedCents returns a value only when the
          // size was found.
          auto s = *c.size();
          // The displayed rate prefers the dollar price and otherwise converts cents, 149 becoming
          // 1.49. The accrued amount is always computed from the cents.
          const double dollars = s.hourlyUsd ? *s.hourlyUsd : static_cast<double>(s.hourlyCents) / 100.0;
          rows.push_back(MeterRow{{MachineCardLine::jobLine(c.runningJob, now.get()), Money::billing(*cents),
                                   Money::rate(dollars) + "/hr"},
                                  p.success,
                                  p.runningBg,
                                  false});
        }
        if (auto price = c.priceNote()) rows.push_back(small(*price, p.muted));
        // The tunnel registry takes precedence; the callback is used only without one, and with
        // neither the call does nothing.
        auto openNow = [open = c.onOpenApp, tunnels = c.tunnels, ws = c.workspaceId,
                        name = m.name](const WorkstationApp& app) {
          // The registry names the machine by its name, as every machine call does.
          if (tunnels)
            tunnels->open(app, ws, name);
          else if (open)
            open(app);
        };
        // Applications reach the machine over SSH: without a host alias on this computer, ask to set it up.
        auto openApp = [terminal = c.terminal, needsAccessFor, openNow](const WorkstationApp& app) mutable {
          if (!terminal) return openNow(app);
          // Must come before the test below, which would otherwise judge by an older host list.
          terminal->refreshHosts();
          if (!terminal->hosts->empty()) {
            // Clears an earlier request so that the set-up strip goes away once an application can
            // open.
            needsAccessFor.set(std::nullopt);
            openNow(app);
          } else {
            // Remembering the application both shows the strip and tells the set-up which one to
            // open afterwards.
            needsAccessFor.set(app);
          }
        };
        auto setUpAccess = [terminal = c.terminal, refreshToken = c.refreshToken, needsAccessFor, openApp,
                            executor]() mutable {
          // Taken before the task starts and copied into it, so dismissing the strip during the
          // set-up doesn't lose track of the application.
          auto waiting = needsAccessFor.get();
          if (!waiting || !terminal) return;
          platform::dispatch::spawn(
              executor,
              [terminal, refreshToken, openApp, app = *waiting]() mutable -> platform::dispatch::Async<void> {
                // An empty token callback is replaced by one that yields no token, so run() gets
                // something it can call.
                co_await terminal->run(refreshToken ? refreshToken : noSession);
                // Goes back through openApp and not straight to openNow: the hosts are read again,
                // and if there are still none the strip stays.
                if (terminal->status->kind == TerminalAccess::Status::Kind::ready) openApp(app);
              });
        };
        // The row's id contains the application's id, so asking for a different one gives the
        // strip a new identity.
        if (auto waiting = needsAccessFor.get(); waiting && c.terminal)
          rows.push_back(
              View(NeedsAccessStrip{*c.terminal->status,
                                    [confirmingAccess]() mutable { confirmingAccess.set(true); },
                                    [needsAccessFor]() mutable { needsAccessFor.set(std::nullopt); }})
                  .id("access-" + waiting->id));
        if (c.tunnels) {
          bool anyOpen = false;
          // Each tunnel of this machine gets its own strip, whatever its phase; the flag only
          // records whether at least one is open.
          for (auto& tunnel : c.tunnels->tunnelsOf(c.workspaceId, m.name)) {
            anyOpen = anyOpen || std::holds_alternative<AppTunnel::Open>(tunnel.phase);
            // A tunnel carries only an id, so the application is looked up in the fixed list, and
            // an id not found there does nothing. Retrying repeats the host check too.
            auto retry = [openApp, id = tunnel.appId]() mutable {
              for (auto& app : MachineApps::all())
                if (app.id == id) openApp(app);
            };
            auto close = [tunnels = c.tunnels, id = tunnel.appId, ws = c.workspaceId, name = m.name] {
              tunnels->close(id, ws, name);
            };
            rows.push_back(View(AppStripView{tunnel, close, retry}).id(tunnel.appId));
          }
          // Shown once below the strips, however many tunnels are open.
          if (anyOpen)
            rows.push_back(Text("Keep Quarro running to stay connected.")
                               .font(TypeScale::subheadline())
                               .foregroundColor(p.subtle)
                               .fixedSize(false, true));
        }
        if (auto note = c.statusNote(MachineCardLine::systemTimeZone()))
          rows.push_back(small(*note, p.muted));
        // A diverged environment gets the warning colour, a merely outdated one the muted tone.
        if (auto notice = c.envNotice())
          rows.push_back(small(*notice, c.view.envState == "diverged" ? p.warning : p.muted));
        if (auto jobs = c.jobsNote()) rows.push_back(small(*jobs, p.muted));
        // Kept in a local for the same reason as the busy map: the iterator must not outlive what
        // it points into.
        const auto pendingAll = *model->pending;
        if (auto pending = pendingAll.find(key); pending != pendingAll.end())
          rows.push_back(small(OrgText::sentence(pending->second), p.muted));
        if (hold.kind != MachineHold::Kind::free) rows.push_back(holdStrip(hold, p));

        // Capturing by reference is fine only because this helper is called within the build; the
        // action it stores captures by value.
        auto pauseButton = [&](std::string title) {
          return PillButton{.title = std::move(title),
                            .systemImage = "pause.fill",
                            .kind = PillButton::Kind::outline(),
                            .isLoading = pausing,
                            .loadingTitle = "Pausing",
                            .disabled = busy,
                            .action = act(Action::pause)};
        };
        auto resumeButton = [&](std::string title) {
          return PillButton{.title = std::move(title),
                            .systemImage = "play.fill",
                            .kind = PillButton::Kind::filled(p.primary),
                            .isLoading = starting,
                            .loadingTitle = "Starting",
                            .disabled = busy,
                            .action = act(Action::resume)};
        };
        std::vector<View> actions;
        // A caption from the hold switches the control to its held variant, where the busy flag no
        // longer matters. The application menu goes through openApp, so it gets the SSH check.
        if (status == WorkstationStatus::running)
          actions.push_back(ConnectSplitButton{busy, hold.caption(),
                                               [onConnect = c.onConnect, view = c.view] {
                                                 if (onConnect) onConnect(view);
                                               },
                                               MachineApps::all(), openApp});
        // Cancel and Pause send the same pause action; only the title differs. An unrecognised
        // status reads as provisioning and so offers Cancel as well.
        if (status == WorkstationStatus::running || status == WorkstationStatus::provisioning)
          actions.push_back(pauseButton(status == WorkstationStatus::running ? "Pause" : "Cancel"));
        // While attempts go on, resume serves as an immediate try and pause ends the waiting. This
        // must be tested before the branch below, which also accepts no capacity and would offer a
        // plain Resume.
        if (waitingUntil(c)) {
          actions.push_back(resumeButton("Try now"));
          actions.push_back(pauseButton("Stop trying"));
        } else if (status == WorkstationStatus::paused || status == WorkstationStatus::noCapacity) {
          actions.push_back(resumeButton("Resume"));
        }
        // Pushes the menu to the far edge, and together with it forms the whole row when a status
        // such as pending payment offers no action.
        actions.push_back(Spacer());
        // Delete only raises the confirmation flag; the removal itself is sent from the alert's
        // button.
        actions.push_back(Menu(Image("ellipsis")
                                   .font(TypeScale::title4(FontWeight::semibold))
                                   .foregroundColor(p.muted)
                                   .frame(32, 32)
                                   .background(p.base200)
                                   .clipShape(RoundedRectangle(RadiusScale::button))
                                   .border(p.base300, 1, RoundedRectangle(RadiusScale::button)),
                               {MenuItem::button(
                                   "Delete", [confirmingDelete]() mutable { confirmingDelete.set(true); },
                                   ButtonRole::destructive, "trash")})
                              .fixedSize()
                              .disabled(busy)
                              .accessibilityLabel("More"));
        rows.push_back(HStack(8, VAlign::center, std::move(actions)));

        // The ticking modifier updates `now`, which refreshes the uptime and the meter. The
        // dialog's text is put together on every build, also with no application waiting, hence
        // its fallback wording.
        return View(Card{20, p.base300, 1, VStack(14, HAlign::leading, std::move(rows))})
            .modifier(Ticking{now, every30s()})
            .alert("Delete " + m.name + "?", confirmingDelete,
                   {AlertButton{"Cancel", ButtonRole::cancel, {}},
                    AlertButton{"Delete", ButtonRole::destructive, act(Action::remove)}},
                   "Its disk goes with it — the environment it cloned, and anything written outside "
                   "~/shared. Your "
                   "files in ~/shared and your workspace are untouched, and the name is free to take again.")
            .confirmationDialog(
                "Set up SSH access", confirmingAccess,
                {AlertButton{"Set up access", ButtonRole::none, setUpAccess},
                 AlertButton{"Cancel", ButtonRole::cancel, {}}},
                "This computer needs a key registered before " +
                    (needsAccessFor.get() ? needsAccessFor.get()->name : std::string("an application")) +
                    " can open here. Quarro can add one now — nothing to paste.\n\nThe key belongs to this "
                    "computer alone, and you can remove it in Settings → SSH keys.");
      },
      "MachineCardView");
}

}  // namespace quarro::app
