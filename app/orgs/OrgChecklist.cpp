/*
 * Draws two pickers over one row type, one for several ids and one for a single id, as outlined
 * columns of tappable rows. Each list body copies itself into an EnvironmentReader, reads the
 * selection through its binding, builds one button per row and passes the rows to a shared frame.
 * A tap writes the new selection back through the binding. The lists keep no state of their own,
 * so the marks follow from the bound value and, in the checklist, the rows' locked flags.
 */
#include "orgs/OrgChecklist.hpp"

#include "design/AccessibleButton.hpp"
#include "design/Palette.hpp"
#include "design/TypeScale.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

namespace {

// The frame both lists share: rows with a line between them on the inner surface, rounded and outlined.
View listFrame(const Palette& p, std::vector<View> rows) {
  // Lines go between rows and not around them: three rows give row, line, row, line, row. No rows
  // give an empty column.
  std::vector<View> column;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) column.push_back(Rectangle().fill(p.base300).height(1));
    column.push_back(rows[i]);
  }
  // One shape serves both the clip and the stroke, so the outline follows the cut corners.
  auto shape = RoundedRectangle(RadiusScale::box);
  return VStack(0, HAlign::leading, column)
      .background(p.base100)
      .clipShape(shape)
      .overlay(shape.stroke(p.base300, StrokeStyle{1}));
}

View rowLabel(View marker, const Palette& p, const OrgCheckRow& row, View trailing) {
  std::vector<View> items{
      marker,
      Text(row.title).font(TypeScale::body(FontWeight::medium)).foregroundColor(p.content).lineLimit(1),
      Spacer(8), trailing};
  // The content shape comes after the padding and the fill, so the tap area is the full width of
  // the row, with the gap the Spacer leaves.
  return HStack(10, VAlign::center, items)
      .padding(EdgeInsets{11, 14, 11, 14})
      .fillWidth(Alignment::leading())
      .contentShape(Rectangle());
}

}  // namespace

View OrgCheckbox::body() const {
  return EnvironmentReader([c = *this](const Environment& env) {
    auto& p = palette(env);
    auto shape = RoundedRectangle(RadiusScale::tiny);
    // The unticked case is tested first, so a locked box that is not ticked stays clear with an
    // outline. A ticked box is subtle when locked and primary otherwise.
    Color fill = !c.checked ? Color::clear() : c.locked ? p.subtle : p.primary;
    std::vector<View> layers{shape.fill(fill),
                             shape.stroke(c.checked ? Color::clear() : p.subtle, StrokeStyle{1.5})};
    if (c.checked)
      layers.push_back(Image("checkmark")
                           .font(TypeScale::tiny(FontWeight::bold))
                           .foregroundColor(c.locked ? p.base100 : p.primaryContent));
    return ZStack(layers).frame(16, 16);
  });
}

View OrgChecklist::body() const {
  return EnvironmentReader([l = *this](const Environment& env) {
    auto& p = palette(env);
    auto selected = l.selected.get();
    std::vector<View> rows;
    for (auto& row : l.rows) {
      // A locked row shows as ticked even when its id is not in the bound set, so the set alone
      // does not tell which ticks are on screen.
      bool ticked = row.locked || selected.contains(row.id);
      View trailing;
      if (row.trailing) {
        auto font = TypeScale::caption();
        if (row.trailingMono) font = font.monospaced();
        trailing = Text(*row.trailing).font(font).foregroundColor(p.subtle).lineLimit(1);
      }
      auto binding = l.selected;
      auto button = Button(
                        [binding, row] {
                          if (row.locked) return;
                          // Reads the set at the time of the tap instead of using the one drawn
                          // from, so a change made in between is not overwritten.
                          auto set = binding.get();
                          // erase returns how many ids it removed, which makes this a toggle: with
                          // {a, b}, a tap on b leaves {a}, and the next tap finds nothing to erase
                          // and inserts b again.
                          if (!set.erase(row.id)) set.insert(row.id);
                          binding.set(std::move(set));
                        },
                        rowLabel(OrgCheckbox{ticked, row.locked}, p, row, trailing))
                        .disabled(row.locked);
      rows.push_back(accessibleButton(button, row.title, row.trailing.value_or(""), ticked).id(row.id));
    }
    return listFrame(p, std::move(rows));
  });
}

View OrgRadioList::body() const {
  return EnvironmentReader([l = *this](const Environment& env) {
    auto& p = palette(env);
    auto selected = l.selected.get();
    std::vector<View> rows;
    for (auto& row : l.rows) {
      // An empty optional equals no id, so without a selection no row is marked.
      bool chosen = selected == row.id;
      std::vector<View> ring{Circle().stroke(chosen ? p.primary : p.subtle, StrokeStyle{chosen ? 2.0 : 1.5})};
      if (chosen) ring.push_back(Circle().fill(p.primary).frame(7, 7));
      View trailing;
      if (row.trailing)
        trailing = Text(*row.trailing).font(TypeScale::subheadline()).foregroundColor(p.subtle);
      auto binding = l.selected;
      // A tap on the chosen row sets the same id again; the list offers no way back to no choice.
      auto button = Button([binding, id = row.id] { binding.set(id); },
                           rowLabel(ZStack(ring).frame(16, 16), p, row, trailing));
      rows.push_back(accessibleButton(button, row.title, row.trailing.value_or(""), chosen).id(row.id));
    }
    return listFrame(p, std::move(rows));
  });
}

}  // namespace quarro::app
