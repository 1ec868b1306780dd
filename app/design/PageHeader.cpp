/*
 * Builds the title over its subtitle, and a row that sets that same block beside an action.
 */
#include "design/PageHeader.hpp"

#include "design/Palette.hpp"
#include "design/TypeScale.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

View PageHeader::body() const {
  return EnvironmentReader([h = *this](const Environment& env) {
    auto& p = palette(env);
    return VStack(4, HAlign::leading,
                  Text(h.title).font(TypeScale::largeTitle(FontWeight::semibold)).foregroundColor(p.content),
                  Text(h.subtitle).font(TypeScale::bodyLarge()).foregroundColor(p.muted));
  });
}

View PageHeaderRow::body() const {
  // The spacer takes the free width and so pushes the action right; baseline alignment lines it up
  // with the header's text.
  return HStack(VAlign::firstTextBaseline, PageHeader{title, subtitle}, Spacer(12), action);
}

}  // namespace quarro::app
