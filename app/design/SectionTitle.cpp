/*
 * Stacks a heading over an optional subtitle, both aligned to the leading edge.
 */
#include "design/SectionTitle.hpp"
#include "design/TypeScale.hpp"

#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

View SectionTitle::body() const {
  return EnvironmentReader([s = *this](const Environment& env) {
    auto& p = palette(env);
    // The weight is replaced with semibold whatever titleFont carries, so callers choose only its
    // size and family.
    std::vector<View> rows{Text(s.title)
                               .font(s.titleFont.withWeight(FontWeight::semibold))
                               .foregroundColor(s.color.value_or(p.content))};
    // Without a subtitle no row is added, so no gap is left.
    if (s.subtitle) rows.push_back(Text(*s.subtitle).font(TypeScale::body()).foregroundColor(p.muted));
    return VStack(6, HAlign::leading, rows);
  });
}

}  // namespace quarro::app
