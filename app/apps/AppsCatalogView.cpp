// The catalogue's search, chips and grid.
#include "apps/AppsCatalogView.hpp"

#include <utility>
#include <vector>

#include "apps/AppsCopy.hpp"
#include "design/FlowRow.hpp"
#include "design/Palette.hpp"
#include "design/TypeScale.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

namespace {

// Builds the catalogue as one component whose own state is the search text and the chosen filter.
// Each build reads both, asks the catalogue which applications pass, and lays out the search
// field, the chips and either a grid of cards or a dashed text. The field writes the search
// through its binding and a chip writes the filter, while a card's action goes out through the
// owner's callback together with its application.
View searchField(const Palette& p, Binding<std::string> query) {
  auto shape = RoundedRectangle(RadiusScale::box);
  std::vector<View> row{TextField("Search apps", query)
                            .font(TypeScale::body())
                            .foregroundColor(p.content)
                            .accessibilityLabel("Search apps"),
                        Image("magnifyingglass").font(TypeScale::body()).foregroundColor(p.subtle)};
  return HStack(8, VAlign::center, row)
      .padding(EdgeInsets{0, 14, 0, 14})
      .frame(std::nullopt, 41.0)
      .background(p.base100)
      .clipShape(shape)
      .overlay(shape.stroke(p.base300, StrokeStyle{1}));
}

// The content shape makes the whole padded rectangle take clicks, which matters for an unselected
// chip, whose fill is clear.
View chip(const Palette& p, const std::string& label, bool selected, std::function<void()> choose) {
  auto shape = RoundedRectangle(RadiusScale::control);
  auto text = Text(label)
                  .font(TypeScale::body(selected ? FontWeight::medium : FontWeight::regular))
                  .foregroundColor(selected ? p.content : p.muted)
                  .padding(EdgeInsets{6, 12, 6, 12})
                  .background(selected ? p.base300 : Color::clear())
                  .clipShape(shape)
                  .contentShape(shape);
  return Button(std::move(choose), text).fixedSize();
}

// The text wraps to the width it gets and keeps its full height, so a long search quoted in it is
// not cut short.
View emptyText(const Palette& p, const std::string& text) {
  return Text(text)
      .font(TypeScale::body())
      .foregroundColor(p.muted)
      .multilineTextAlignment(TextAlignment::center)
      .fixedSize(false, true)
      .frame(FrameSpec{.maxWidth = infinity})
      .padding(EdgeInsets{32, 16, 32, 16})
      .overlay(RoundedRectangle(RadiusScale::box).strokeBorder(p.base300, StrokeStyle{1, {5, 4}}));
}

}  // namespace

View AppsCatalogView::body() const {
  // The lambda holds a copy of the whole view, so it does not depend on this struct still existing
  // when it runs.
  return Component(
      [v = *this](BuildContext& ctx) {
        auto query = ctx.state<std::string>("");
        auto filter = ctx.state<AppsFilter>(AppsFilter::all());
        auto& p = palette(ctx.environment());
        // Read once per build, so the chips, the grid and the empty text all work from the same
        // values.
        const std::string search = query.get();
        const AppsFilter chosen = filter.get();

        std::vector<View> chips;
        // The click handler outlives the loop, so it captures copies of the filter handle and of f
        // rather than references.
        for (auto& [f, label] : v.catalog.filters(std::int64_t(v.view.installed.size())))
          chips.push_back(chip(p, label, f == chosen, [filter, f] { filter.set(f); }));

        auto shown = v.catalog.shown(search, chosen, v.view.installed);
        View content;
        if (shown.empty()) {
          content = emptyText(p, AppsCopy::emptyGrid(search));
        } else {
          std::vector<View> cards;
          for (const auto& app : shown) {
            // Null when the record has no row for this application; the card then gets neither a
            // row nor a chip title. Otherwise the row is copied into the card.
            const AppRow* row = v.view.row(app.id);
            // Copied out so that a card's handler keeps just the callback and its application, not
            // the whole view. The callback may be empty, hence the test before the call.
            auto on = v.onAction;
            // The card is identified by its application's id, not its position, so it stays the
            // same card when a search removes others before it.
            cards.push_back(
                View(AppCard{.app = app,
                             .row = row ? std::optional<AppRow>(*row) : std::nullopt,
                             .hint = AppsCopy::downloadHint(app, v.view.offer(app.id), &v.catalog),
                             .logoUrl = v.logoUrl ? v.logoUrl(app) : std::nullopt,
                             .chipTitle = row ? std::optional<std::string>(AppsCopy::chip(*row, &v.catalog))
                                              : std::nullopt,
                             .capable = v.view.capable,
                             .capabilityHint = v.capabilityHint,
                             .busy = v.pending && *v.pending == app.id,
                             .onAction =
                                 [on, app](AppCardAction a) {
                                   if (on) on(a, app);
                                 }})
                    .id(app.id));
          }
          content = LazyVGrid(GridItem{.minimum = 260, .spacing = 16}, std::move(cards), 16);
        }
        std::vector<View> column{searchField(p, query),
                                 FlowRow(6, 6)(std::move(chips)).fillWidth(Alignment::leading()),
                                 std::move(content)};
        return VStack(14, HAlign::leading, column).fillWidth(Alignment::leading());
      },
      "AppsCatalogView");
}

}  // namespace quarro::app
