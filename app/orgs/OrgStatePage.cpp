/*
 * Builds full organization pages: a scrolling frame that takes any header and content, and a state
 * page that fills it with a page header and one centered text card. The frame is a free function
 * so that other pages can use the same widths and margins with content of their own.
 */
#include "orgs/OrgStatePage.hpp"

#include "design/PageHeader.hpp"
#include "design/Palette.hpp"
#include "design/TypeScale.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

View orgPageFrame(View header, View content) {
  return EnvironmentReader([header, content](const Environment& env) {
    // The order sets the layout: the column is capped first, then centered in the free width, then
    // padded. In a 1200 wide window the padding leaves 1136, so the column takes 1040 with 48 more
    // free on each side.
    auto column = VStack(24, HAlign::leading, header, content)
                      .maxWidth(1040, Alignment::topLeading())
                      .fillWidth(Alignment::top())
                      .padding(EdgeInsets{32, 32, 40, 32});
    return ScrollView(column).scrollIndicators(true).fill(Alignment::top()).background(palette(env).base100);
  });
}

View OrgStatePage::body() const {
  return EnvironmentReader([s = *this](const Environment& env) {
    auto& p = palette(env);
    // The card fills the column, but the detail text is held to 520 so that its lines stay short.
    auto card = VStack(8, HAlign::center,
                       Text(s.heading)
                           .font(TypeScale::title4(FontWeight::semibold))
                           .foregroundColor(p.content)
                           .multilineTextAlignment(TextAlignment::center),
                       Text(s.detail)
                           .font(TypeScale::callout())
                           .foregroundColor(p.muted)
                           .multilineTextAlignment(TextAlignment::center)
                           .maxWidth(520))
                    .padding(EdgeInsets{40, 24, 40, 24})
                    .fillWidth()
                    .background(p.base200)
                    .clipShape(RoundedRectangle(RadiusScale::card));
    return orgPageFrame(PageHeader{s.title, s.subtitle}, card);
  });
}

}  // namespace quarro::app
