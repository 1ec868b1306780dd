/*
 * Draws the history card as a heading, a table and a "Load more" button. A count kept in the
 * component's state decides how many of the given rows are drawn, and raising it redraws the card
 * with more. The column head and each row go through the same columns() helper, which keeps their
 * cells lined up. Rows are drawn in the order received, so sorting is up to the caller.
 */
#include "credit/HistoryCard.hpp"

#include <algorithm>

#include "billing/BillingCardFrame.hpp"
#include "billing/BillingCells.hpp"
#include "billing/BillingHistory.hpp"
#include "billing/ToneColours.hpp"
#include "credit/CreditText.hpp"
#include "design/Palette.hpp"
#include "design/TypeScale.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

namespace {

// The six columns every line shares: date, kind, details (the rest), status, amount, document.
View columns(View date, View kind, View details, View status, View amount, View document) {
  // Five columns have fixed widths and details takes what is left. The head and the rows must also
  // keep the same 24-point side padding, or the columns no longer line up.
  return HStack(12, VAlign::center, date.width(130, Alignment::leading()),
                kind.width(90, Alignment::leading()), details.fillWidth(Alignment::leading()),
                status.width(90, Alignment::leading()), amount.width(90, Alignment::trailing()),
                document.width(64, Alignment::trailing()));
}

// Stands in where a cell has nothing to show, so the column still gets a view to size.
View filler() {
  return Rectangle().fill(Color::clear()).frame(1, 1);
}

// Every line is as tall as one with a "PDF" button, so rows with and without a document stand even.
View buttonHeight() {
  // An opacity of 0 hides the button but leaves its height in the layout. Hit testing and
  // accessibility are off so that the unseen button can't be pressed or read out. Its width is cut
  // to 1 while the height stays the button's own.
  return BillingCardButton{" ", "", false, {}}
      .body()
      .opacity(0)
      .allowsHitTesting(false)
      .accessibilityHidden()
      .frame(1, std::nullopt, Alignment::trailing());
}

View line(const Palette& p, const HistoryRow& row, const std::function<void(const HistoryRow&)>& onOpen) {
  auto chip = row.chip();
  // The pieces of the document cell are stacked on each other, with the invisible ones first and
  // the real button, if there is one, on top.
  std::vector<View> document{filler(), buttonHeight()};
  // Without a URL there is nothing to open, so the cell keeps only its invisible pieces. The
  // button captures copies of the callback and the row, because it is pressed long after these
  // references have ended.
  if (row.url)
    document.push_back(BillingCardButton{
        "PDF", "Download invoice", false, [onOpen, row] {
          if (onOpen) onOpen(row);
        }}.body());
  return columns(Text(BillingHistory::day(row.at)).font(TypeScale::body()).foregroundColor(p.content),
                 Text(row.kind == HistoryRow::Kind::invoice ? "Invoice" : "Top-up")
                     .font(TypeScale::body(FontWeight::medium))
                     .foregroundColor(p.content),
                 Text(row.details)
                     .font(TypeScale::callout())
                     .foregroundColor(p.muted)
                     .lineLimit(2)
                     .truncationMode(Truncation::middle),
                 StatusChip{chip.label, chip.tone}.body(),
                 Text(CreditText::usd(row.amountCents))
                     .font(TypeScale::body(FontWeight::semibold, FontDesign::monospaced))
                     .foregroundColor(p.content),
                 ZStack(Alignment::trailing(), std::move(document)))
      .padding(EdgeInsets{12, 24, 12, 24});
}

}  // namespace

View HistoryCard::body() const {
  // The component's closure runs after body() has returned, so it holds a copy of the card with
  // its rows and callback.
  return Component(
      [card = *this](BuildContext& ctx) {
        const auto& p = palette(ctx.environment());
        // The number of rows wanted, starting at 5. It lives in the component's state, so it
        // survives redraws, and it may be larger than the number of rows there are.
        auto shown = ctx.state(5);
        std::vector<View> parts{
            HStack(VAlign::center, CreditCardHeading{"History"}.body(), Spacer(12),
                   Text("Top-ups and invoices").font(TypeScale::callout()).foregroundColor(p.subtle))
                .padding(EdgeInsets{16, 24, 16, 24}),
            RowDivider{}.body().fillWidth()};
        // An empty history gets one line of text, with neither column head nor button.
        if (card.rows.empty()) {
          parts.push_back(Text("Nothing yet.")
                              .font(TypeScale::body())
                              .foregroundColor(p.muted)
                              .fillWidth(Alignment::leading())
                              .padding(EdgeInsets{16, 24, 16, 24}));
        } else {
          auto head = [&p](const char* text) {
            return Text(text).font(TypeScale::callout(FontWeight::medium)).foregroundColor(p.muted);
          };
          parts.push_back(
              columns(head("Date"), head("Type"), head("Details"), head("Status"), head("Amount"), filler())
                  .padding(EdgeInsets{10, 24, 10, 24}));
          // The count is held at zero or above before the cast, since a negative int would turn
          // into a huge size_t, and then cut to the rows there are. With 18 rows the card shows 5,
          // then 15, then 18.
          auto count =
              std::min<std::size_t>(card.rows.size(), static_cast<std::size_t>(std::max(0, shown.get())));
          for (std::size_t i = 0; i < count; ++i) {
            // The divider goes before each row, so the first one separates the rows from the
            // column head and none trails after the last.
            parts.push_back(RowDivider{}.body().fillWidth());
            // Tying the view to the row's id lets a row keep its identity when the list grows or
            // changes, rather than being matched by position.
            parts.push_back(line(p, card.rows[i], card.onOpen).id(card.rows[i].id));
          }
          // Shown only while rows are left over, so the button goes away once the last row is
          // drawn.
          if (count < card.rows.size()) {
            parts.push_back(RowDivider{}.body().fillWidth());
            // The press reads the state at that moment and adds 10, so repeated presses add up
            // instead of starting from the value at drawing time.
            parts.push_back(BillingCardButton{"Load more", "Show older entries", false,
                                              [shown] { shown.set(shown.get() + 10); }}
                                .body()
                                .padding(EdgeInsets{12, 0, 12, 0}));
          }
        }
        // One shape for the clip and the border, so that the corners of both agree.
        auto shape = RoundedRectangle(RadiusScale::card);
        return VStack(0, HAlign::center, std::move(parts))
            .fillWidth(Alignment::leading())
            .background(p.base200)
            .clipShape(shape)
            .overlay(shape.stroke(p.base300, StrokeStyle{1}));
      },
      "HistoryCard");
}

}  // namespace quarro::app
