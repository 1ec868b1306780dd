/*
 * Turns one workspace's Entry into a column of blocks: banners, the unfinished snapshot, the
 * current version, then the earlier ones beside the explaining cards. Build state drives two of
 * the sheets: describing holds the version being described, attaching shows the attach sheet, and
 * pinned says which version that sheet starts from. The save sheet hangs on the host's
 * confirmingSave instead. Sheet actions spawn coroutines that call the model, which reloads after
 * a success; describe and attach close their sheet only then, while the save sheet closes as soon
 * as it is confirmed.
 */
#include "apps/EnvironmentSection.hpp"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/Task.hpp"
#include "quarro/platform/foundation/UnicodeText.hpp"
#include "quarro/platform/ui/Publisher.hpp"

#include "apps/ChecklistCard.hpp"
#include "apps/EnvironmentDialogs.hpp"
#include "design/Card.hpp"
#include "design/FoldingRow.hpp"
#include "design/Palette.hpp"
#include "design/Ticking.hpp"
#include "design/TintedBadge.hpp"
#include "design/TypeScale.hpp"
#include "models/Bytes.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "workspaces/WorkstationCardData.hpp"

namespace quarro::app {

using namespace platform::ui;
using Entry = EnvironmentViewModel::Entry;
using Async = platform::dispatch::Async<void>;

namespace {

// Made on first use and then shared, so all sections tick from one timer instead of starting their
// own.
const std::shared_ptr<TimerPublisher>& every30s() {
  static auto timer = TimerPublisher::every(std::chrono::seconds{30});
  return timer;
}

// The age counts from createdAt, for an unfinished version and a finished one alike; no separate
// finishing time is used.
std::string ago(const EnvVersion& v, TimePoint now) {
  return WorkstationCardData::relativeAgo(WorkstationCardData::parseDate(v.createdAt), now);
}

View line(const Palette& p) {
  return Rectangle().fill(p.base300).frame(std::nullopt, 1.0);
}

// The parameters are taken by value because the coroutine runs on after the sheet's callback has
// returned. Success clears describing, which closes the sheet. After a failure it stays open, and
// the model's describeError supplies the sentence it shows.
Async describeVersion(EnvironmentViewModel* model, Entry entry, std::int64_t version, std::string text,
                      Binding<std::optional<EnvVersion>> describing) {
  auto described = model->describe(entry, version, text);
  const bool ok = co_await std::move(described);
  if (ok) describing.set(std::nullopt);
}

Async attachOn(EnvironmentViewModel* model, Entry entry, std::string name, std::string sizeId,
               std::optional<std::int64_t> version, Binding<bool> attaching,
               Binding<std::optional<std::int64_t>> pinned) {
  auto attached = model->attach(entry, name, sizeId, version);
  const bool ok = co_await std::move(attached);
  // Only success closes the sheet and forgets the pinned version. After a refusal both stay, so
  // the user can read attachError in the open sheet and try again from the same version.
  if (ok) {
    attaching.set(false);
    pinned.set(std::nullopt);
  }
}

View stat(const Palette& p, const std::string& label, const std::string& value, bool divider) {
  auto cell = VStack(3, HAlign::leading, Text(label).font(TypeScale::caption()).foregroundColor(p.subtle),
                     Text(value).font(TypeScale::body(FontWeight::medium)).foregroundColor(p.content))
                  .padding(EdgeInsets{10, 14, 10, 14})
                  .fillWidth(Alignment::leading());
  // The divider belongs to the right edge of a cell, so the last cell of a row asks for none.
  if (!divider) return cell;
  // As an overlay the divider takes no room from the cell's text. It is fixed at a width of 1 but
  // has no height limit, so it can run the full height of the cell.
  return cell.overlay(
      Rectangle().fill(p.base300).frame(FrameSpec{.minWidth = 1, .maxWidth = 1, .maxHeight = infinity}),
      Alignment::trailing());
}

View infoCard(const Palette& p, const std::string& title,
              const std::vector<std::pair<std::string, std::string>>& rows, const std::string& footer) {
  std::vector<View> column{
      Text(title).font(TypeScale::bodyLarge(FontWeight::semibold)).foregroundColor(p.content)};
  // The label column has a fixed width of 72 so that the texts line up under each other. A row is
  // identified by its label, so the labels within one card must differ.
  for (const auto& [label, text] : rows)
    column.push_back(
        HStack(16, VAlign::top,
               Text(label)
                   .font(TypeScale::callout())
                   .foregroundColor(p.muted)
                   .frame(72, std::nullopt, Alignment::leading()),
               Text(text).font(TypeScale::callout()).foregroundColor(p.muted).fixedSize(false, true))
            .id(label));
  column.push_back(
      Text(footer).font(TypeScale::subheadline()).foregroundColor(p.subtle).fixedSize(false, true));
  return Card{20, p.base300, 1, VStack(12, HAlign::leading, std::move(column))};
}

View inAVersionCard(const Palette& p) {
  return infoCard(p, "What is in a version",
                  {{"Programs", "what you installed \u2014 the venv, micromamba, the tools on your PATH"},
                   {"Dotfiles", ".bashrc, .gitconfig, your editor settings"}},
                  "It is the same on every machine you start. A job runs in a login shell, so put PATH and "
                  "conda setup in ~/.profile if you want a job to see it as well as an SSH session.");
}

View notInAVersionCard(const Palette& p) {
  return infoCard(
      p, "What is not",
      {{"~/shared", "models, datasets, checkpoints, outputs \u2014 shared between your machines, live"},
       {"A machine", "what you install on a machine stays on that machine"}},
      "A change travels from your workspace to a machine, never back.");
}

View pendingBlock(const Palette& p, const Entry& entry, const EnvVersion& pending, TimePoint now) {
  std::string caption = "It becomes current when it finishes \u2014 about three minutes. ";
  // While v4 is being taken and v3 is current, this adds "Machines started before then get v3."
  // Without a current version there is no saved one to start from, hence the image's own software.
  caption += entry.current ? "Machines started before then get v" + std::to_string(*entry.current) + "."
                           : std::string("Machines started before then start on the image's own software.");
  auto shape = RoundedRectangle(RadiusScale::card);
  return VStack(8, HAlign::leading,
                HStack(8, VAlign::center, ProgressView().controlSize(ControlSize::small).tint(p.warning),
                       Text("v" + std::to_string(pending.version) + " \u00b7 taking the snapshot")
                           .font(TypeScale::bodyLarge(FontWeight::semibold))
                           .foregroundColor(p.warning),
                       Spacer(),
                       Text(ago(pending, now)).font(TypeScale::subheadline()).foregroundColor(p.subtle)),
                ProgressView(ProgressStyle::linear).tint(p.warning).fillWidth(),
                Text(caption).font(TypeScale::callout()).foregroundColor(p.muted).fixedSize(false, true))
      .fillWidth(Alignment::leading())
      .padding(EdgeInsets{16, 20, 16, 20})
      .background(p.pausedBg)
      .clipShape(shape)
      .overlay(shape.stroke(p.warning.opacity(0.25), StrokeStyle{1}));
}

View currentBlock(const Palette& p, const Entry& entry, const EnvVersion& current, TimePoint now) {
  std::vector<View> column{HStack(8, VAlign::center,
                                  Text("v" + std::to_string(current.version))
                                      .font(TypeScale::title2(FontWeight::semibold))
                                      .foregroundColor(p.content),
                                  TintedBadge{"Current", p.success})};
  if (!current.description.empty())
    column.push_back(Text(current.description)
                         .font(TypeScale::bodyLarge())
                         .foregroundColor(p.content)
                         .fixedSize(false, true));
  column.push_back(Text("Promoted " + ago(current, now) + " \u00b7 the newest snapshot that finished")
                       .font(TypeScale::body())
                       .foregroundColor(p.muted));
  // "None" means that the workspace has no machines at all. With two machines that both run other
  // versions the figure is "0" instead.
  const std::string onIt = entry.machines.empty() ? "None" : std::to_string(entry.machinesOnCurrent());
  // Anything below 1 GB, zero included, shows as a dash here, while the rows of earlier versions
  // give a size for any value above zero and otherwise leave it out.
  const std::string size = current.usedGb >= 1 ? storageSizeLabel(current.usedGb) : "\u2014";
  // Only finished versions count, the current one among them: four finished and one still being
  // taken, with a retention of 5, give "4 of 5".
  const std::string kept =
      std::to_string(entry.completed().size()) + " of " + std::to_string(entry.retention);
  auto strip = RoundedRectangle(RadiusScale::box);
  column.push_back(HStack(0, VAlign::center, stat(p, "Machines on it", onIt, true),
                          stat(p, "Size", size, true), stat(p, "Kept", kept, false))
                       .fillWidth()
                       .background(p.base100)
                       .clipShape(strip)
                       .overlay(strip.stroke(p.base300, StrokeStyle{1})));
  return VStack(12, HAlign::leading, std::move(column))
      .fillWidth(Alignment::leading())
      .padding(EdgeInsets{16, 20, 16, 20})
      .background(p.base200)
      .clipShape(RoundedRectangle(RadiusScale::card));
}

// body() uses this only when there is neither a finished current version nor a snapshot under way.
// During the very first save the pending block takes its place.
View nothingSaved(const Palette& p) {
  return VStack(
             4, HAlign::center,
             Text("Nothing saved yet")
                 .font(TypeScale::bodyLarge(FontWeight::medium))
                 .foregroundColor(p.content),
             Text("What you install in your workspace reaches a machine only after you save it here. Save it "
                  "once, and every machine you attach afterwards starts from it.")
                 .font(TypeScale::body())
                 .foregroundColor(p.muted)
                 .multilineTextAlignment(TextAlignment::center)
                 .fixedSize(false, true))
      .fillWidth()
      .padding(24)
      .overlay(RoundedRectangle(RadiusScale::card).strokeBorder(p.base300, StrokeStyle{1, {5, 4}}));
}

}  // namespace

std::string EnvironmentSection::retentionSentence(const Entry& entry) {
  const auto completed = entry.completed();
  // Unfinished versions do not count towards the limit. With a retention of 3 and only v7 and v6
  // finished, the sentence is "Up to 3 versions are kept. The oldest goes when you save one past
  // that." The cast keeps the comparison signed, as retention is.
  if (static_cast<std::int64_t>(completed.size()) < entry.retention)
    return "Up to " + std::to_string(entry.retention) +
           " versions are kept. The oldest goes when you save one past that.";
  // completed() is sorted newest first, so back() is the oldest version: with a retention of 3 and
  // v7, v6 and v5 finished, this says that saving another drops v5. The empty check keeps back()
  // from being called on an empty vector, which can come up here only with a retention of zero or
  // less.
  return std::to_string(entry.retention) + " versions are kept. Saving another drops v" +
         std::to_string(completed.empty() ? 0 : completed.back().version) + ".";
}

std::optional<std::string> EnvironmentSection::startBlocked(const Entry& entry) {
  const auto limit = entry.machineLimit;
  // The limit is on machines that run: a paused one takes no slot, as on the machines page.
  const auto running = std::ranges::count_if(entry.machines, [](const MachineView& view) {
    // Every status except paused takes a slot, so a machine that is still starting counts as well.
    // Lowercasing first makes "Paused" match too.
    return platform::foundation::UnicodeText::lowercased(view.machine.status) != "paused";
  });
  // A limit below 1 blocks nothing. With a limit of 2, one running and three paused machines leave
  // the start buttons on, and a second running machine turns them off.
  if (limit >= 1 && running >= limit)
    return "This workspace already runs " + std::to_string(limit) + " machines. Delete one to start another.";
  return std::nullopt;
}

View EnvironmentSection::body() const {
  return Component(
      [s = *this](BuildContext& ctx) -> View {
        auto& p = palette(ctx.environment());
        auto pinned = ctx.state(std::optional<std::int64_t>());
        auto attaching = ctx.state(false);
        // The time is kept as state so that all ages in one build are measured from the same
        // moment, and so that the Ticking modifier at the end has something to move.
        auto nowState = ctx.state(ctx.clock().wallNow());
        auto describing = ctx.state(std::optional<EnvVersion>());
        // The model is borrowed and used without a null check, here and in the button and sheet
        // actions. The host has to set it and keep it alive for as long as those can run.
        auto* model = s.model;
        const auto& entry = s.entry;
        const auto now = nowState.get();
        auto executor = s.main->executor();

        std::vector<View> column;
        if (auto it = model->notice->find(entry.id); it != model->notice->end())
          column.push_back(Banner{it->second, p.infoText, p.infoSurface});
        // A failed promote stores its sentence, then reloads, and only after that takes the
        // workspace out of saving. The banner therefore waits until the whole attempt is over, and
        // an old error does not show beside a new save.
        if (auto it = model->saveError->find(entry.id);
            it != model->saveError->end() && !model->saving->contains(entry.id))
          column.push_back(Banner{it->second, p.error, p.deletingBg});
        const auto pending = entry.pending();
        // The unfinished and the current version are looked up separately and can both show: while
        // v4 is being taken, its block stands above that of v3.
        if (pending) column.push_back(pendingBlock(p, entry, *pending, now));
        if (auto current = entry.currentEntry())
          column.push_back(currentBlock(p, entry, *current, now));
        else if (!pending)
          column.push_back(nothingSaved(p));

        const auto earlier = entry.earlier();
        if (earlier.empty()) {
          column.push_back(FoldingRow{16, VAlign::top, Group({inAVersionCard(p), notInAVersionCard(p)})});
        } else {
          // One answer serves the whole list, because the limit concerns the workspace's machines
          // and not the version picked. The start buttons are all on or all off.
          const auto blocked = startBlocked(entry);
          std::vector<View> list{FoldingRow{2, VAlign::firstTextBaseline,
                                            Group({Text("Earlier versions")
                                                       .font(TypeScale::bodyLarge(FontWeight::semibold))
                                                       .foregroundColor(p.content),
                                                   Spacer(),
                                                   Text("Every one of them can start a machine")
                                                       .font(TypeScale::subheadline())
                                                       .foregroundColor(p.subtle)})}
                                     .body()
                                     .padding(EdgeInsets{12, 20, 12, 20}),
                                 line(p)};
          bool first = true;
          for (const auto& v : earlier) {
            // Separators go between rows only, since the heading already ends in a line and the
            // retention sentence brings its own.
            if (!first) list.push_back(line(p));
            first = false;
            std::vector<View> lines;
            if (!v.description.empty())
              lines.push_back(Text(v.description)
                                  .font(TypeScale::body())
                                  .foregroundColor(p.content)
                                  .lineLimit(1)
                                  .truncationMode(Truncation::tail)
                                  .help(v.description));
            std::string when = "Promoted " + ago(v, now);
            if (v.usedGb > 0) when += " \u00b7 " + storageSizeLabel(v.usedGb);
            lines.push_back(Text(when).font(TypeScale::callout()).foregroundColor(p.muted));
            // The old error is cleared first so that the sheet does not open with the sentence of
            // an earlier attempt. pinned is set before attaching, so the version is in place when
            // the sheet's content asks for it. The number is copied because v refers into a vector
            // that lives only as long as this build.
            auto start = Button(
                [model, pinned, attaching, n = v.version] {
                  model->attachError = std::nullopt;
                  pinned.set(n);
                  attaching.set(true);
                },
                Text("Start a machine from it").font(TypeScale::callout()).foregroundColor(p.primary));
            // The reason for blocking becomes the tooltip, so a greyed button still explains
            // itself.
            start = blocked ? start.disabled(true).opacity(0.5).help(*blocked) : start;
            auto menu = Menu(Image("ellipsis")
                                 .font(TypeScale::body(FontWeight::semibold))
                                 .foregroundColor(p.muted)
                                 .frame(24, 24)
                                 .contentShape(Rectangle()),
                             {MenuItem::button(
                                 "Describe",
                                 [model, describing, v] {
                                   // Clears the sentence of an earlier attempt before the sheet
                                   // opens. Setting describing is what presents it, with this
                                   // version as its content, so the closure keeps a full copy of v
                                   // and not just the number.
                                   model->describeError = std::nullopt;
                                   describing.set(v);
                                 },
                                 ButtonRole::none, "pencil")})
                            .fixedSize()
                            .accessibilityLabel("More for v" + std::to_string(v.version))
                            .help("More for v" + std::to_string(v.version));
            list.push_back(HStack(16, VAlign::center,
                                  Text("v" + std::to_string(v.version))
                                      .font(TypeScale::body().monospaced())
                                      .foregroundColor(p.content)
                                      .frame(32, std::nullopt, Alignment::leading()),
                                  VStack(2, HAlign::leading, std::move(lines)), Spacer(), start.fixedSize(),
                                  menu)
                               .padding(EdgeInsets{11, 20, 11, 20})
                               .id("v" + std::to_string(v.version)));
          }
          list.push_back(line(p));
          list.push_back(Text(retentionSentence(entry))
                             .font(TypeScale::subheadline())
                             .foregroundColor(p.muted)
                             .fixedSize(false, true)
                             .padding(EdgeInsets{12, 20, 12, 20}));
          auto shape = RoundedRectangle(RadiusScale::card);
          auto earlierList = VStack(0, HAlign::leading, std::move(list))
                                 .fillWidth(Alignment::leading())
                                 .background(p.base200)
                                 .clipShape(shape)
                                 .overlay(shape.stroke(p.base300, StrokeStyle{1}));
          // With earlier versions the two cards stack in a column 340 wide beside the list;
          // without any, they share the row by themselves.
          column.push_back(FoldingRow{
              16, VAlign::top,
              Group({earlierList,
                     VStack(16, HAlign::center, inAVersionCard(p), notInAVersionCard(p)).width(340)})});
        }

        // The sheets act on the entry as it was when their content was built.
        auto confirming = s.confirmingSave;
        // The closures here and below capture entry by value, although it is a reference in this
        // scope, because they run after the build function has returned. busy shows when the
        // dialog is opened again while an earlier save of the same workspace is still running.
        auto saveSheet = [model, entry, confirming, executor] {
          return View(SaveEnvironmentView{.nextVersion = entry.nextVersion(),
                                          .currentVersion = entry.current,
                                          .busy = model->saving->contains(entry.id),
                                          .onCancel = [confirming] { confirming.set(false); },
                                          .onSave =
                                              [model, entry, confirming, executor](std::string description) {
                                                // The dialog closes before the save starts, so the
                                                // outcome has to show in the section itself: as the
                                                // pending block once the model has reloaded, or as
                                                // the saveError banner.
                                                confirming.set(false);
                                                platform::dispatch::spawn(
                                                    executor, model->lifetime(),
                                                    model->promote(entry, std::move(description)));
                                              }});
        };
        // The version number and starting text come from the value stored in describing, while
        // busy and error are read from the model. That is how a refused description shows its
        // sentence in the sheet that is still open.
        auto describeSheet = [model, entry, describing, executor](const EnvVersion& d) {
          return View(DescribeVersionView{
              .version = d.version,
              .busy = model->describing.get(),
              .error = model->describeError.get(),
              .onCancel = [describing] { describing.set(std::nullopt); },
              .onSave =
                  [model, entry, describing, executor, n = d.version](std::string text) {
                    platform::dispatch::spawn(executor,
                                              describeVersion(model, entry, n, std::move(text), describing));
                  },
              .text = d.description});
        };
        auto attachSheet = [model, entry, catalog = s.catalog, sheets = s.attachSheets, attaching, pinned,
                            executor]() -> View {
          // The host may leave the sheet factory unset; the content is then an empty view instead
          // of a call through nothing.
          if (!sheets.sheet) return View();
          // currentEnv is 0 for a workspace without a current version, which fits the model's
          // attach, where only a number above 0 is named in the notice. pinnedEnv is the version
          // whose row was pressed. The version finally used is the one the sheet passes to
          // onAttach, which may be none.
          return sheets.sheet(AttachMachineSheets::Sheet{
              .catalog = catalog,
              .currentEnv = entry.current.value_or(0),
              .pinnedEnv = pinned.get(),
              .versions = entry.versions,
              .error = model->attachError.get(),
              .onCancel = [attaching] { attaching.set(false); },
              .onAttach =
                  [model, entry, attaching, pinned, executor](std::string name, CatalogSize size,
                                                              std::optional<std::int64_t> version) {
                    platform::dispatch::spawn(executor, attachOn(model, entry, std::move(name), size.id,
                                                                 version, attaching, pinned));
                  }});
        };
        return VStack(16, HAlign::leading, std::move(column))
            .fillWidth(Alignment::topLeading())
            .modifier(Ticking{nowState, every30s()})
            .sheet(s.confirmingSave, saveSheet)
            .sheet<EnvVersion>(describing, describeSheet)
            .sheet(attaching, attachSheet);
      },
      "EnvironmentSection");
}

}  // namespace quarro::app
