/*
 * Builds a row of labelled figures parted by thin dividers. StatBox::body walks its columns in
 * order and has a helper draw each one, then puts the surface and outline around the whole row.
 * The compact flag is passed down, so fonts, padding and dividers change together. Each column's
 * view carries the column's id.
 */
#include "design/StatBox.hpp"

#include <atomic>

#include "design/Palette.hpp"
#include "design/TypeScale.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

// Ids run "stat-1", "stat-2" and so on. The atomic counter keeps them distinct across threads, but
// they depend on creation order and are not stable between runs.
std::string StatColumn::nextId() {
  static std::atomic<unsigned long long> counter{0};
  return "stat-" + std::to_string(++counter);
}

namespace {

// The value comes first, then the struck figure and the suffix if present, in smaller type and a
// fainter colour. Compact columns set the value and struck figure in monospaced type.
View column(const StatColumn& c, bool compact, const Palette& p) {
  auto valueDesign = compact ? FontDesign::monospaced : FontDesign::standard;
  std::vector<View> figures{Text(c.value)
                                .font(compact ? TypeScale::callout(FontWeight::semibold, valueDesign)
                                              : TypeScale::bodyLarge(FontWeight::semibold, valueDesign))
                                .foregroundColor(p.content)};
  if (c.struck)
    figures.push_back(Text(*c.struck)
                          .font(compact ? TypeScale::caption(FontWeight::semibold, valueDesign)
                                        : TypeScale::callout(FontWeight::semibold, valueDesign))
                          .strikethrough()
                          .foregroundColor(p.subtle));
  if (c.suffix)
    figures.push_back(Text(*c.suffix)
                          .font(compact ? TypeScale::caption() : TypeScale::subheadline())
                          .foregroundColor(p.subtle));
  // The figures stay on one line and may shrink to 0.8 of their size when space is short.
  return VStack(6, HAlign::leading,
                Text(c.label)
                    .font(compact ? TypeScale::caption(FontWeight::medium)
                                  : TypeScale::subheadline(FontWeight::medium))
                    .foregroundColor(p.subtle),
                HStack(4, VAlign::firstTextBaseline, figures).lineLimit(1).minimumScaleFactor(0.8))
      .padding(compact ? EdgeInsets{12, 14, 12, 14} : EdgeInsets{10, 8, 10, 8})
      .id(c.id);
}

}  // namespace

View StatBox::body() const {
  return EnvironmentReader([box = *this](const Environment& env) {
    auto& p = palette(env);
    std::vector<View> row;
    // Two columns give: column, spacer, divider, column, spacer. No divider comes before the first
    // column.
    for (std::size_t i = 0; i < box.columns.size(); ++i) {
      if (i > 0) {
        auto divider = Rectangle().fill(p.base300).width(1);
        // Compact dividers are a fixed 36 high; the others stretch to the row's height.
        row.push_back(box.compact ? divider.height(36) : divider.fillHeight());
      }
      row.push_back(column(box.columns[i], box.compact, p));
      // The spacer after each column, the last included, shares out the free width and keeps the
      // columns to the left of their shares.
      row.push_back(Spacer());
    }
    auto shape = RoundedRectangle(RadiusScale::box);
    // Fixed to its natural height, so full-height dividers match the tallest column.
    return HStack(0, VAlign::center, row)
        .fixedSize(false, true)
        .background(p.base100)
        .clipShape(shape)
        .overlay(shape.stroke(box.bordered ? p.base300 : Color::clear(), StrokeStyle{1}));
  });
}

}  // namespace quarro::app
