// The invoice cards and the status pill.
#include "billing/InvoiceCards.hpp"

#include <set>

#include "quarro/platform/foundation/UnicodeText.hpp"

#include "billing/BillingCardFrame.hpp"
#include "billing/BillingFormat.hpp"
#include "billing/InvoiceMonth.hpp"
#include "billing/WorkspaceBillingText.hpp"
#include "design/Palette.hpp"
#include "design/TypeScale.hpp"
#include "models/Money.hpp"
#include "quarro/platform/ui/BuildContext.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

namespace {

// Draws invoices in two ways: InvoicesCard groups them by month, with months of several invoices
// that unfold, and WorkspaceInvoicesCard lists one workspace's share of each. Both build a list of
// items, show a note when there is nothing to list, and otherwise hand their rows to dividedRows
// inside a BillingCard. The status pill is drawn only by the first. Opening a document is left to
// the card's onOpen callback, and the dash stands wherever a date or a link is missing.
const char* kDash = "\u2014";

std::string monthLabel(std::optional<std::int64_t> at) {
  return at ? BillingFormat::monthYear(*at) : kDash;
}

View mono(const std::string& text, Font font, Color color) {
  return Text(text).font(font.monospaced()).foregroundColor(color);
}

// Either link is enough for a button. The whole invoice goes to the callback, which picks the link
// to open; without a callback a press does nothing.
View download(const Invoice& invoice, const std::function<void(const Invoice&)>& onOpen, const Palette& p) {
  if (!invoice.pdfUrl && !invoice.hostedInvoiceUrl)
    return Text(kDash).font(TypeScale::body()).foregroundColor(p.subtle);
  return Button(
             [onOpen, invoice] {
               if (onOpen) onOpen(invoice);
             },
             Image("arrow.down.to.line")
                 .font(TypeScale::title4())
                 .foregroundColor(p.muted)
                 .frame(16, 16)
                 .contentShape(Rectangle()))
      .help("Download invoice")
      .accessibilityLabel("Download invoice");
}

}  // namespace

// Compares in lower case, so "PAID" and "paid" look the same. A status not listed here, an empty
// one included, is shown as "Draft".
InvoiceStatusPill::Style InvoiceStatusPill::style(const std::string& status, const Palette& p) {
  auto s = platform::foundation::UnicodeText::lowercased(status);
  if (s == "paid") return {"Paid", p.success, p.runningBg};
  if (s == "open") return {"Open", p.info, p.provisioningBg};
  if (s == "uncollectible") return {"Unpaid", p.error, p.deletingBg};
  if (s == "void") return {"Void", p.subtle, p.base100};
  return {"Draft", p.subtle, p.base100};
}

// Paid or void at amount 0 reads "No charge", while open at 0 stays "Open". The standard palette
// is passed only because style needs one; its colors are not used.
std::string InvoiceStatusPill::label(const std::string& status, std::int64_t amount) {
  auto s = platform::foundation::UnicodeText::lowercased(status);
  if (amount == 0 && (s == "paid" || s == "void")) return "No charge";
  return style(status, Palette::standard()).label;
}

View InvoiceStatusPill::body() const {
  return EnvironmentReader([pill = *this](const Environment& env) {
    auto& p = palette(env);
    auto look = style(pill.status, p);
    auto s = platform::foundation::UnicodeText::lowercased(pill.status);
    // Repeats the rule in label and adds the neutral colors, so a change to the "No charge"
    // condition has to be made in both places.
    if (pill.amount == 0 && (s == "paid" || s == "void")) look = {"No charge", p.subtle, p.base100};
    return Text(look.label)
        .font(TypeScale::subheadline(FontWeight::medium))
        .foregroundColor(look.text)
        .padding(EdgeInsets{3, 10, 3, 10})
        .background(look.fill)
        .clipShape(Capsule())
        .overlay(Capsule().stroke(look.text.opacity(0.25), StrokeStyle{1}))
        .fixedSize();
  });
}

View InvoicesCard::body() const {
  return Component(
      [c = *this](BuildContext& ctx) {
        // Ids of the unfolded months. Being a set, it lets several months be open at once, and it
        // starts empty, so they all begin folded.
        auto expanded = ctx.state(std::set<std::string>());
        auto& p = palette(ctx.environment());
        auto months = groupInvoicesByMonth(c.invoices);
        std::vector<View> items{CardHeading{"Invoices"}};
        if (months.empty()) {
          items.push_back(Text("No invoices yet.").font(TypeScale::body()).foregroundColor(p.muted));
          return View(BillingCard{items});
        }
        std::vector<View> rows;
        for (const auto& m : months) {
          // Builds the right-hand end of a month's row from the month's total and status, not from
          // a single invoice. It captures the loop's month by reference, so it may only be called
          // within the same pass.
          auto figures = [&](View trailing) {
            return HStack(14, VAlign::center, mono(Money::billing(m.total), TypeScale::body(), p.content),
                          InvoiceStatusPill{m.status, m.total}, std::move(trailing))
                .fixedSize();
          };
          auto label = Text(monthLabel(m.labelAt))
                           .font(TypeScale::body(FontWeight::medium))
                           .foregroundColor(p.content)
                           .lineLimit(1);
          // A month with one invoice has nothing to unfold, so it gets a plain row with the
          // download at its end. The clear 12 by 12 box takes the chevron's place and keeps the
          // month names in line.
          if (m.invoices.size() == 1) {
            rows.push_back(HStack(VAlign::center, Rectangle().fill(Color::clear()).frame(12, 12), label,
                                  Spacer(12), figures(download(m.invoices[0], c.onOpen, p)))
                               .padding(EdgeInsets{16, 0, 16, 0})
                               .id(m.id));
            continue;
          }
          bool open = expanded.get().contains(m.id);
          std::string count = std::to_string(m.invoices.size()) + " invoices";
          // The press handler runs after this build, so it holds its own copies of the month's id
          // and open flag. In place of a download, the header ends in a clear 16 by 16 box, the
          // size of the download icon, which keeps the amounts aligned with single-invoice rows.
          auto header = Button(
                            [expanded, id = m.id, open] {
                              // Edits a copy and sets it back, since it is the set call that hands
                              // the new value to the state. For example, with months A and B open,
                              // pressing A leaves only B.
                              auto set = expanded.get();
                              if (open)
                                set.erase(id);
                              else
                                set.insert(id);
                              expanded.set(set);
                            },
                            HStack(VAlign::center,
                                   Image("chevron.right")
                                       .font(TypeScale::caption(FontWeight::semibold))
                                       .foregroundColor(p.muted)
                                       .frame(12, 12)
                                       .rotationEffect(open ? 90 : 0),
                                   label,
                                   Text("\u00b7 " + count)
                                       .font(TypeScale::subheadline())
                                       .foregroundColor(p.muted)
                                       .lineLimit(1),
                                   Spacer(12), figures(Rectangle().fill(Color::clear()).frame(16, 16)))
                                .padding(EdgeInsets{16, 0, 16, 0})
                                .contentShape(Rectangle()))
                            .accessibilityLabel(monthLabel(m.labelAt) + ", " + count);
          std::vector<View> block{header};
          // The lines of a folded month are not built at all.
          if (open) {
            std::vector<View> lines;
            for (const auto& i : m.invoices) {
              // Here each invoice shows its full date, own amount and own status, where the header
              // shows the month as a whole.
              std::vector<View> facts{
                  Text(i.periodLabel ? BillingFormat::monthDayYear(*i.periodLabel) : kDash)
                      .font(TypeScale::subheadline())
                      .foregroundColor(p.muted)};
              // An empty number counts as missing, so no blank second line appears.
              if (i.number && !i.number->empty())
                facts.push_back(mono(*i.number, TypeScale::subheadline(), p.muted));
              lines.push_back(
                  HStack(VAlign::center, VStack(2, HAlign::leading, facts), Spacer(12),
                         HStack(14, VAlign::center,
                                mono(Money::billing(i.amountDue), TypeScale::callout(), p.muted),
                                InvoiceStatusPill{i.status, i.amountDue}, download(i, c.onOpen, p))
                             .fixedSize())
                      .padding(EdgeInsets{6, 0, 6, 0})
                      .id(i.id));
            }
            // The lines are indented by 20, and a rule 1 wide along the leading edge ties them to
            // their header.
            block.push_back(VStack(0, HAlign::leading, lines)
                                .padding(EdgeInsets{0, 20, 8, 0})
                                .overlay(Rectangle().fill(p.base300).width(1), Alignment::leading()));
          }
          rows.push_back(VStack(0, HAlign::leading, block).id(m.id));
        }
        items.push_back(dividedRows(std::move(rows)));
        return View(BillingCard{items});
      },
      "InvoicesCard");
}

// The amount is the workspace's part, not the invoice's total. The closure keeps copies of the
// invoice and the callback, because the returned view can outlive both arguments.
View WorkspaceInvoicesCard::row(const WorkspaceInvoice& invoice) const {
  return EnvironmentReader([invoice, onOpen = onOpen](const Environment& env) {
    auto& p = palette(env);
    std::vector<View> trailing{mono(Money::billing(invoice.partCents), TypeScale::body(), p.content)};
    // Without a link the button is left out, unlike the dash in the monthly card.
    if (invoice.pdfUrl || invoice.hostedInvoiceUrl)
      trailing.push_back(BillingCardButton{"PDF", "Download invoice", false, [onOpen, invoice] {
                                             // Calling an empty std::function would throw, hence
                                             // the check.
                                             if (onOpen) onOpen(invoice);
                                           }});
    return HStack(VAlign::center,
                  VStack(2, HAlign::leading,
                         Text(invoice.periodStart ? BillingFormat::monthYear(*invoice.periodStart) : kDash)
                             .font(TypeScale::body(FontWeight::medium))
                             .foregroundColor(p.content)
                             .lineLimit(1),
                         Text(WorkspaceBillingText::invoiceLine(invoice))
                             .font(TypeScale::subheadline())
                             .foregroundColor(p.muted)
                             .lineLimit(1)),
                  Spacer(12), HStack(12, VAlign::center, trailing).fixedSize());
  });
}

View WorkspaceInvoicesCard::body() const {
  // Captures a copy of the card, so the view does not depend on the original object.
  return EnvironmentReader([c = *this](const Environment& env) {
    auto& p = palette(env);
    std::vector<View> items{HStack(VAlign::center, CardHeading{"Invoices"}, Spacer(12),
                                   Text(c.workspace + "'s part of each")
                                       .font(TypeScale::callout())
                                       .foregroundColor(p.muted)
                                       .lineLimit(1))};
    if (c.invoices.empty()) {
      items.push_back(Text("No invoices yet.").font(TypeScale::body()).foregroundColor(p.muted));
    } else {
      std::vector<View> rows;
      // Padding is added here and not in row, and the invoice's id gives the row its identity.
      for (const auto& i : c.invoices) rows.push_back(c.row(i).padding(EdgeInsets{16, 0, 16, 0}).id(i.id));
      items.push_back(dividedRows(std::move(rows)));
    }
    return View(BillingCard{items});
  });
}

}  // namespace quarro::app
