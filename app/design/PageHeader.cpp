#include "design/PageHeader.hpp"

#include "design/Palette.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

View PageHeader::body() const {
  return EnvironmentReader([h = *this](const Environment& env) {
    auto& p = palette(env);
    return VStack(4, HAlign::leading,
                  Text(h.title).font(Font::system(24, FontWeight::semibold)).foregroundColor(p.content),
                  Text(h.subtitle).font(Font::system(14)).foregroundColor(p.muted));
  });
}

View PageHeaderRow::body() const {
  return HStack(VAlign::firstTextBaseline, PageHeader{title, subtitle}, Spacer(12), action);
}

}  // namespace quarro::app
