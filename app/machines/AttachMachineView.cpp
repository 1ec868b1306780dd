/*
 * Draws the attach form and works out what its buttons would send. The static helpers are pure:
 * they turn typed text, the catalogue and the version list into a valid name, a size and a list of
 * choices. The body keeps the raw picks in local state and derives the rest from them on each
 * build, so titles, highlights and disabled buttons follow the same values. A pick leaves through
 * onAttach or onSaveAndAttach, and the footer takes one of three forms: a save under way, a
 * warning with both roads, or a plain attach.
 */
#include "machines/AttachMachineView.hpp"

#include <algorithm>
#include <limits>

#include "quarro/platform/foundation/UnicodeText.hpp"

#include "design/DialogShell.hpp"
#include "design/GhostButton.hpp"
#include "design/Palette.hpp"
#include "design/PrimaryActionButton.hpp"
#include "design/PrimaryButton.hpp"
#include "design/TypeScale.hpp"
#include "models/Money.hpp"
#include "quarro/platform/ui/BuildContext.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "workspaces/WorkstationCardData.hpp"

namespace quarro::app {

using namespace platform::ui;
using platform::foundation::UnicodeText;

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// Compares plain ASCII ranges, so accented letters and the bytes of any multi-byte character fail.
bool isNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

}  // namespace

// Trims, lower-cases and then cuts, so outer blanks do not use up the 30 characters: "  Train-01 "
// becomes "train-01", and blanks alone become an empty name. Inner spaces and other bad characters
// stay in, which lets nameRefusal tell the user about them instead of having them vanish.
std::string AttachMachineView::normalizedName(std::string_view typed) {
  auto first = typed.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  auto last = typed.find_last_not_of(" \t");
  auto lower = UnicodeText::lowercased(typed.substr(first, last - first + 1));
  // Counts and cuts by grapheme, so a multi-byte character is not split in the middle. The result
  // can still be longer than 30 bytes, but then it holds characters that nameOK refuses anyway.
  if (UnicodeText::graphemeCount(lower) > 30) lower = UnicodeText::graphemePrefix(lower, 30);
  return lower;
}

// The size is in bytes, which equals characters for any name that passes, since only ASCII does.
// The empty check must come first because front() and back() need at least one character. "gpu-1"
// passes; "gpu-" fails until another letter or digit follows.
bool AttachMachineView::nameOK(std::string_view name) {
  if (name.empty() || name.size() > 30) return false;
  if (name.front() == '-' || name.back() == '-') return false;
  return std::ranges::all_of(name, isNameCharacter);
}

// An empty name gets no message, so the untouched field does not open in red. It is still not
// acceptable: the attach buttons test nameOK themselves.
std::optional<std::string> AttachMachineView::nameRefusal(std::string_view name) {
  if (name.empty() || nameOK(name)) return std::nullopt;
  return std::string(nameRefusalText);
}

AttachMachineView::Size AttachMachineView::defaultSize(const std::optional<Catalog>& catalog) {
  if (!catalog) return {};
  auto levels = catalog->vramLevels();
  Size out;
  // With an even number of levels this takes the later of the two middle ones: four levels give
  // index 2, and so do five. An empty catalogue gives level 0. If no cheapest size is found,
  // sizeId stays empty, which the body reads as "nothing picked yet".
  out.vramMb = levels.empty() ? 0 : levels[levels.size() / 2];
  if (auto cheapest = catalog->cheapest(out.vramMb)) out.sizeId = cheapest->id;
  return out;
}

// Falls back to the level's first size when the id is not there, for example after the catalogue
// has changed. Callers must therefore use the returned size, not the id they passed in, as what
// will be attached.
std::optional<CatalogSize> AttachMachineView::selected(const std::optional<Catalog>& catalog,
                                                       std::int64_t vramMb, const std::string& sizeId) {
  if (!catalog) return std::nullopt;
  auto sizes = catalog->sizesForVram(vramMb);
  if (sizes.empty()) return std::nullopt;
  for (auto& s : sizes)
    if (s.id == sizeId) return s;
  return sizes.front();
}

std::string AttachMachineView::rateSuffix(const std::optional<CatalogSize>& size) {
  if (!size) return {};
  // The exact dollar price wins over the cents. The cast keeps the fraction: 123 cents become
  // 1.23, where integer division would give 1.
  const double dollars = size->hourlyUsd ? *size->hourlyUsd : static_cast<double>(size->hourlyCents) / 100.0;
  return " · " + Money::rate(dollars) + "/hr";
}

// With current 5, completed versions 3, 5 and 6, an uncompleted 4 and a chosen 2, the result is 5,
// 6, 3, 2. A current version below 1 means nothing is saved yet and gets no entry.
std::vector<std::int64_t> AttachMachineView::envChoices(std::int64_t currentEnv,
                                                        const std::vector<EnvVersion>& versions,
                                                        std::optional<std::int64_t> chosenEnv) {
  std::vector<std::int64_t> out;
  if (currentEnv >= 1) out.push_back(currentEnv);
  std::vector<std::int64_t> completed;
  for (auto& v : versions)
    if (v.completed && v.version != currentEnv) completed.push_back(v.version);
  std::ranges::sort(completed, std::greater<>());
  out.insert(out.end(), completed.begin(), completed.end());
  // A pinned version may be missing from the list or not completed. Adding it gives the current
  // choice a row to be marked in; the search keeps it from being listed twice.
  if (chosenEnv && *chosenEnv >= 1 && std::ranges::find(out, *chosenEnv) == out.end())
    out.push_back(*chosenEnv);
  return out;
}

// Gives nothing for an unknown version or an unreadable date, and the callers then use a text
// without an age. The time is passed in, so all the rows of one build are measured from the same
// moment.
std::optional<std::string> AttachMachineView::promoted(const std::vector<EnvVersion>& versions,
                                                       std::int64_t version,
                                                       std::chrono::system_clock::time_point now) {
  auto it = std::ranges::find_if(versions, [version](const EnvVersion& v) { return v.version == version; });
  if (it == versions.end()) return std::nullopt;
  auto date = WorkstationCardData::parseDate(it->createdAt);
  if (!date) return std::nullopt;
  return "Promoted " + WorkstationCardData::relativeAgo(date, now);
}

namespace {

View step(std::string text, const Palette& p) {
  return Text(std::move(text))
      .font(TypeScale::subheadline())
      .foregroundColor(p.muted)
      .padding(EdgeInsets{20, 0, 8, 0});
}

View note(std::string text, Color tone) {
  return Text(std::move(text))
      .font(TypeScale::subheadline())
      .foregroundColor(tone)
      .fixedSize(false, true)
      .padding(Edges::top, 6);
}

// The tile stretches to the width and height it is offered, so that tiles in a row match even when
// one has a second line. The active tile differs by its border colour and a thicker line.
View option(bool active, View content, const Palette& p) {
  return content.padding(EdgeInsets{10, 8, 10, 8})
      .frame(FrameSpec{.maxWidth = infinity, .maxHeight = infinity})
      .background(p.base100, RoundedRectangle(RadiusScale::box))
      .border(active ? p.primary : p.base300, active ? 1.5 : 1, RoundedRectangle(RadiusScale::box));
}

View tileRow(std::vector<View> tiles) {
  return HStack(8, VAlign::center, std::move(tiles)).fixedSize(false, true);
}

// Disabling both blocks the press and halves the opacity, so callers pass one flag for the two.
View wideOutline(std::string title, bool disabled, std::function<void()> action, const Palette& p) {
  auto label = Text(title)
                   .font(TypeScale::body(FontWeight::semibold))
                   .foregroundColor(p.content)
                   .lineLimit(1)
                   .minimumScaleFactor(0.85)
                   .padding(EdgeInsets{11, 0, 11, 0})
                   .fillWidth()
                   .border(p.base300, 1, RoundedRectangle(RadiusScale::box))
                   .contentShape(RoundedRectangle(RadiusScale::box));
  return Button(std::move(action), label).disabled(disabled).opacity(disabled ? 0.5 : 1.0);
}

}  // namespace

View AttachMachineView::body() const {
  // The closure holds its own copy of the view, because the component can be built after this
  // object is gone.
  return Component(
      [d = *this](BuildContext& ctx) -> View {
        auto name = ctx.state(std::string());
        auto vramMb = ctx.state(std::int64_t{0});
        auto sizeId = ctx.state(std::string());
        // The pinned version is the starting value of the pick. An empty pick means the current
        // version, whatever its number.
        auto chosenEnv = ctx.state(d.pinnedEnv);
        auto pickingEnv = ctx.state(false);
        auto& p = palette(ctx.environment());
        const auto now = ctx.clock().wallNow();

        // Holds d by reference, so it is for use within this build. The button actions below
        // outlive the build and capture values instead. A size must be free in the catalogue and
        // also pass the owner's check, if there is one.
        auto available = [&d](const CatalogSize& s) {
          return s.available && (!d.isSizeAvailable || d.isSizeAvailable(s.id));
        };
        const std::int64_t effective = chosenEnv.get().value_or(d.currentEnv);
        // True for any chosen version other than the current one. With current 5 and chosen 3,
        // effective is 3, the title reads "Attach on v3" and 3 is sent. With nothing chosen,
        // effective is 5 and no version is sent.
        const bool earlier = chosenEnv.get() && *chosenEnv.get() >= 1 && *chosenEnv.get() != d.currentEnv;
        const auto size = selected(d.catalog, vramMb.get(), sizeId.get());
        const auto refusal = nameRefusal(name.get());
        // The fallback in selected() can land on a busy size, so having a size is not enough and
        // its availability is checked again here.
        const bool ready = size && nameOK(name.get()) && available(*size);
        const std::string suffix = rateSuffix(size);
        const std::string attachTitle =
            earlier ? "Attach on v" + std::to_string(*chosenEnv.get()) + suffix : "Attach" + suffix;
        const std::optional<std::int64_t> sentVersion = earlier ? chosenEnv.get() : std::nullopt;
        // Captures the size and version of this build, so the press sends what the titles show.
        // The name is read from the state at the press.
        auto attach = [onAttach = d.onAttach, name, size, sentVersion] {
          if (size && onAttach) onAttach(name.get(), *size, sentVersion);
        };

        std::vector<View> column;
        column.push_back(Text(earlier ? "Pick the size the job needs. It starts from v" +
                                            std::to_string(*chosenEnv.get()) + " of your environment."
                                      : "Pick the size the job needs. Your environment and your files come "
                                        "with it.")
                             .font(TypeScale::body())
                             .foregroundColor(p.muted)
                             .fixedSize(false, true));

        column.push_back(step("1 · Name", p));
        // Each edit passes through normalizedName before it is stored, so the checks and callbacks
        // see the trimmed, lower-cased and shortened name. Text that normalises to the stored name
        // sets nothing.
        auto field = Binding<std::string>([name] { return name.get(); },
                                          [name](const std::string& typed) mutable {
                                            auto normal = normalizedName(typed);
                                            if (normal != name.get()) name.set(std::move(normal));
                                          });
        column.push_back(
            TextField("train", field)
                .font(TypeScale::bodyLarge().monospaced())
                .accessibilityLabel("Name")
                .padding(EdgeInsets{10, 12, 10, 12})
                .background(p.base100)
                .clipShape(RoundedRectangle(RadiusScale::button))
                .border(refusal ? p.error : p.base300, 1, RoundedRectangle(RadiusScale::button)));
        column.push_back(refusal ? note(*refusal, p.error)
                                 : note("This becomes the machine's address and cannot be changed later. "
                                        "Lowercase letters, digits and hyphens.",
                                        p.muted));

        column.push_back(step("2 · GPU memory", p));
        std::vector<View> vramTiles;
        if (d.catalog)
          for (auto level : d.catalog->vramLevels()) {
            auto cheapest = d.catalog->cheapest(level);
            // A level for which the catalogue gives no cheapest size gets no tile, as there would
            // be nothing to select or describe.
            if (!cheapest) continue;
            auto content = VStack(
                2, HAlign::center,
                Text(cheapest->vramLabel)
                    .font(TypeScale::bodyLarge(FontWeight::medium))
                    .foregroundColor(p.content),
                Text(cheapest->gpu).font(TypeScale::subheadline()).foregroundColor(p.muted).lineLimit(1));
            vramTiles.push_back(Button(
                                    [vramMb, sizeId, level, id = cheapest->id]() mutable {
                                      // Both values must change together. With the old id left in
                                      // place, selected() would fall back to the new level's first
                                      // size, which need not be the cheapest one this tile
                                      // describes.
                                      vramMb.set(level);
                                      sizeId.set(id);
                                    },
                                    option(vramMb.get() == level, content, p))
                                    .accessibilitySelected(vramMb.get() == level)
                                    .id(std::to_string(level)));
          }
        column.push_back(tileRow(std::move(vramTiles)));

        column.push_back(step("3 · System RAM", p));
        std::vector<View> ramTiles;
        if (d.catalog)
          for (auto& s : d.catalog->sizesForVram(vramMb.get())) {
            const bool usable = available(s);
            // Compares with the resolved size, not the stored id, so a fallback size is
            // highlighted too. A busy size is not marked active even when it is the resolved one;
            // the attach buttons are then disabled.
            const bool active = usable && size && size->id == s.id;
            std::vector<View> lines;
            lines.push_back(
                Text(s.ramLabel).font(TypeScale::bodyLarge(FontWeight::medium)).foregroundColor(p.content));
            if (!usable)
              lines.push_back(Text("Busy").font(TypeScale::subheadline()).foregroundColor(p.subtle));
            // Copies the id, since s refers into the catalogue held by this build.
            auto tile = Button([sizeId, id = s.id]() mutable { sizeId.set(id); },
                               option(active, VStack(2, HAlign::center, std::move(lines)), p))
                            .disabled(!usable)
                            .opacity(usable ? 1.0 : 0.5)
                            .accessibilitySelected(active)
                            .id(s.id);
            ramTiles.push_back(usable ? tile : tile.help("That size is busy right now — try another."));
          }
        column.push_back(tileRow(std::move(ramTiles)));

        column.push_back(step("4 · Environment", p));
        const auto choices = envChoices(d.currentEnv, d.versions, chosenEnv.get());
        std::string envTitle, envSubtitle;
        const auto effectivePromoted = promoted(d.versions, effective, now);
        // Below 1 there is no saved version, so the machine starts from the image alone. This case
        // must come before the comparison with the current version: when both are 0 they are
        // equal, and the row would read "v0 · current".
        if (effective < 1) {
          envTitle = "The image's own software";
          envSubtitle = "Nothing has been saved from this workspace yet";
        } else if (effective == d.currentEnv) {
          envTitle = "v" + std::to_string(effective) + " · current";
          envSubtitle =
              effectivePromoted ? *effectivePromoted + " from your workspace" : "Saved from your workspace";
        } else {
          envTitle = "v" + std::to_string(effective);
          envSubtitle =
              effectivePromoted ? *effectivePromoted + " · an earlier version" : "An earlier version";
        }
        std::vector<View> envRow;
        envRow.push_back(
            VStack(2, HAlign::leading,
                   Text(envTitle).font(TypeScale::bodyLarge(FontWeight::medium)).foregroundColor(p.content),
                   Text(envSubtitle).font(TypeScale::subheadline()).foregroundColor(p.subtle)));
        envRow.push_back(Spacer());
        // With fewer than two choices the row just states the version and offers no picker.
        if (choices.size() >= 2)
          envRow.push_back(Button([pickingEnv]() mutable { pickingEnv.set(!pickingEnv.get()); },
                                  Text(pickingEnv.get() ? "Done" : "Change")
                                      .font(TypeScale::callout(FontWeight::medium))
                                      .foregroundColor(p.primary)));
        column.push_back(HStack(8, VAlign::center, std::move(envRow))
                             .padding(EdgeInsets{13, 14, 13, 14})
                             .background(p.base100, RoundedRectangle(RadiusScale::box))
                             .border(p.base300, 1, RoundedRectangle(RadiusScale::box)));
        if (pickingEnv.get()) {
          std::vector<View> rows;
          for (auto number : choices) {
            const bool marked = number == effective;
            std::vector<View> row;
            row.push_back(Text("v" + std::to_string(number) + (number == d.currentEnv ? " · current" : ""))
                              .font(TypeScale::body(FontWeight::medium))
                              .foregroundColor(p.content));
            row.push_back(Spacer());
            if (auto when = promoted(d.versions, number, now))
              row.push_back(Text(*when).font(TypeScale::subheadline()).foregroundColor(p.subtle));
            rows.push_back(Button(
                               [chosenEnv, pickingEnv, number, current = d.currentEnv]() mutable {
                                 // Picking the current version stores an empty pick rather than
                                 // its number. The form then follows the current version if it
                                 // moves on, and a machine on it is requested without a version.
                                 chosenEnv.set(number == current ? std::nullopt
                                                                 : std::optional<std::int64_t>(number));
                                 pickingEnv.set(false);
                               },
                               HStack(8, VAlign::center, std::move(row))
                                   .padding(EdgeInsets{10, 14, 10, 14})
                                   .background(p.base100, RoundedRectangle(RadiusScale::box))
                                   .border(marked ? p.primary : p.base300, marked ? 1.5 : 1,
                                           RoundedRectangle(RadiusScale::box))
                                   .contentShape(RoundedRectangle(RadiusScale::box)))
                               .accessibilitySelected(marked)
                               .id(std::to_string(number)));
          }
          column.push_back(VStack(6, HAlign::leading, std::move(rows)).padding(Edges::top, 6));
        }
        if (earlier)
          column.push_back(note("Your current environment stays v" + std::to_string(d.currentEnv) +
                                    ". Nothing else moves, and this machine keeps v" +
                                    std::to_string(*chosenEnv.get()) + " for as long as it exists.",
                                p.muted));

        std::vector<View> footer;
        if (d.error)
          footer.push_back(Text(*d.error)
                               .font(TypeScale::body())
                               .foregroundColor(p.error)
                               .fixedSize(false, true)
                               .fillWidth(Alignment::leading()));
        std::optional<AttachUnsavedWarning> warning;
        // Asks about the effective version, since the current one can lack applications as well as
        // an earlier one. Nothing is asked while a save runs or when the owner offers no save
        // road, because the warning's main button would have nothing to do.
        if (!d.savingVersion && d.unsaved && d.onSaveAndAttach) warning = d.unsaved(effective);
        View footerView;
        // A save under way comes first and leaves Cancel as the sole button, so a second attach
        // cannot be started from here meanwhile.
        if (d.savingVersion) {
          footer.push_back(HStack(8, VAlign::center,
                                  ProgressView().controlSize(ControlSize::small).tint(p.muted),
                                  Text("Saving v" + std::to_string(*d.savingVersion) +
                                       ". The machine starts when the save finishes, in about three minutes.")
                                      .font(TypeScale::body())
                                      .foregroundColor(p.content)
                                      .fixedSize(false, true)));
          footer.push_back(HStack(8, VAlign::center, Spacer(), View(GhostButton{"Cancel", d.onCancel})));
          footerView = VStack(12, HAlign::leading, std::move(footer));
        } else if (warning) {
          auto card = HStack(10, VAlign::top,
                             Image("exclamationmark.triangle")
                                 .font(TypeScale::body(FontWeight::semibold))
                                 .foregroundColor(p.error)
                                 .offset(0, 1),
                             VStack(4, HAlign::leading,
                                    Text(warning->title)
                                        .font(TypeScale::body(FontWeight::semibold))
                                        .foregroundColor(p.content)
                                        .fixedSize(false, true),
                                    Text(warning->body)
                                        .font(TypeScale::callout())
                                        .foregroundColor(p.muted)
                                        .fixedSize(false, true)),
                             Spacer())
                          .padding(EdgeInsets{12, 14, 12, 14})
                          .background(p.pausedBg, RoundedRectangle(RadiusScale::box))
                          .border(p.warning, 1, RoundedRectangle(RadiusScale::box));
          // Goes in front of an error already in the footer, so the order is warning, error,
          // buttons.
          footer.insert(footer.begin(), card);
          // Passes no version, unlike attach: this road starts from the version about to be saved,
          // not from the one picked above.
          auto save = [onSave = d.onSaveAndAttach, name, size] {
            if (size && onSave) onSave(name.get(), *size);
          };
          footer.push_back(View(PrimaryButton{
              .title = "Save as v" + std::to_string(warning->nextVersion) + " and attach" + suffix,
              .color = p.primary,
              .foreground = p.primaryContent,
              .disabled = !ready,
              .fillsWidth = true,
              .action = save}));
          // Shares the attach action with the plain footer, so "Attach with v5 anyway" sends no
          // version when 5 is the current one. Cancel stays enabled whatever the form holds, while
          // attaching still needs a valid name and a free size.
          footer.push_back(HStack(
              10, VAlign::center, wideOutline("Cancel", false, d.onCancel, p),
              wideOutline("Attach with v" + std::to_string(effective) + " anyway", !ready, attach, p)));
          footerView = VStack(10, HAlign::leading, std::move(footer));
        } else {
          footer.push_back(HStack(8, VAlign::center, Spacer(), View(GhostButton{"Cancel", d.onCancel}),
                                  View(PrimaryActionButton{attachTitle, false, !ready, attach})));
          footerView = VStack(12, HAlign::leading, std::move(footer));
        }

        // The form alone scrolls, up to a height of 560. The footer sits outside it, so the error,
        // the warning and the buttons stay in view when the version list is open.
        auto scrolling =
            ScrollView(VStack(0, HAlign::leading, std::move(column)).fillWidth(Alignment::leading()))
                .scrollIndicators(true)
                .frame(FrameSpec{.maxHeight = 560})
                .idealSizeUpToOffer(false, true);
        return View(DialogShell{
                        "Attach a machine", 440,
                        VStack(16, HAlign::leading, scrolling, footerView.fillWidth(Alignment::leading())),
                        d.onCancel})
            .onAppear([vramMb, sizeId, catalog = d.catalog]() mutable {
              // Keeps a pick that already exists. Without a catalogue, defaultSize returns an
              // empty id, which leaves the choice open for the change handler below.
              if (!sizeId.get().empty()) return;
              auto start = defaultSize(catalog);
              vramMb.set(start.vramMb);
              sizeId.set(start.sizeId);
            })
            .onChange<std::size_t>(
                d.catalog ? d.catalog->sizes.size() : std::size_t{0},
                [vramMb, sizeId, catalog = d.catalog](const std::size_t&, const std::size_t&) mutable {
                  // Covers a catalogue that arrives after the dialog has appeared: the count goes
                  // from 0 to, say, 12 and the default is picked then. Later changes in the count
                  // leave an existing pick alone, and selected() deals with an id that is no
                  // longer there.
                  if (!sizeId.get().empty() || !catalog) return;
                  auto start = defaultSize(catalog);
                  vramMb.set(start.vramMb);
                  sizeId.set(start.sizeId);
                });
      },
      "AttachMachineView");
}

}  // namespace quarro::app
