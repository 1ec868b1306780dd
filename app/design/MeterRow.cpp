/*
 * Lays out one reading as a row in two densities, chosen by the compact flag. The flag picks
 * fonts, padding and corner radius together, and also the wording and colour of the rate. The tint
 * and surface come from the caller, the other colours from the environment's palette.
 */
#include "design/MeterRow.hpp"
#include "design/TypeScale.hpp"

#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

View MeterRow::body() const {
  return EnvironmentReader([row = *this](const Environment& env) {
    auto& p = palette(env);
    bool compact = row.compact;
    // A rate of "2/h" reads "· 2/h" when compact and "so far · 2/h" otherwise.
    auto rate = compact
                    ? Text("\u00B7 " + row.reading.rate).font(TypeScale::caption()).foregroundColor(p.subtle)
                    : Text("so far \u00B7 " + row.reading.rate)
                          .font(TypeScale::subheadline())
                          .foregroundColor(p.muted);
    // The label takes the spare width, which pushes the figures to the right edge; a long label is
    // cut at its end. The amount and rate share a text baseline because their fonts differ.
    return HStack(8,
                  Text(row.reading.label)
                      .font(compact ? TypeScale::subheadline(FontWeight::medium)
                                    : TypeScale::callout(FontWeight::medium))
                      .foregroundColor(row.tint)
                      .lineLimit(1)
                      .truncationMode(Truncation::tail)
                      .fillWidth(Alignment::leading()),
                  HStack(5, VAlign::firstTextBaseline,
                         Text(row.reading.amount)
                             .font(compact ? TypeScale::callout(FontWeight::regular, FontDesign::monospaced)
                                           : TypeScale::body(FontWeight::regular, FontDesign::monospaced))
                             .foregroundColor(p.content),
                         rate))
        .padding(compact ? EdgeInsets{7, 10, 7, 10} : EdgeInsets{9, 14, 9, 14})
        .fillWidth()
        .background(row.surface)
        .clipShape(RoundedRectangle(compact ? RadiusScale::button : RadiusScale::box));
  });
}

}  // namespace quarro::app
