// The payer details sheet and its country picker.
#include "billing/PayerDetailsSheet.hpp"

#include "quarro/platform/foundation/RegionNames.hpp"

#include "design/DialogShell.hpp"
#include "design/FieldInput.hpp"
#include "design/GhostButton.hpp"
#include "design/Palette.hpp"
#include "design/PrimaryActionButton.hpp"
#include "design/TypeScale.hpp"
#include "quarro/platform/ui/BuildContext.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

namespace {

// Edits a payer's billing details in a dialog and hands a trimmed copy to the save callback. The
// whole record is held as one piece of component state, and each input gets a binding that reads
// and writes a single member of it. Saving progress and errors come in from the owner of the
// sheet, which does the actual saving.
std::string trimAll(const std::string& text) {
  auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  // The kept text is the half-open range from b to e: " a b " gives b = 1 and e = 4, so "a b",
  // with the inner blank kept. A text of blanks alone ends with b equal to e and gives an empty
  // string.
  std::size_t b = 0, e = text.size();
  while (b < e && blank(text[b])) ++b;
  while (e > b && blank(text[e - 1])) --e;
  return text.substr(b, e - b);
}

View countryField(Binding<std::string> code, bool invalid, const Palette& p) {
  auto name = PayerDetailsSheet::countryName(code.get());
  // "None" stores an empty code, for which countryName gives no name, so the label returns to the
  // subtle "None".
  std::vector<MenuItem> items{MenuItem::button("None", [code] { code.set(""); }), MenuItem::divider()};
  // Each item captures its own copy of the region's code, because the action runs after this loop
  // is over.
  for (const auto& region : platform::foundation::RegionNames::countries())
    items.push_back(MenuItem::button(region.name, [code, c = region.code] { code.set(c); }));
  auto shape = RoundedRectangle(RadiusScale::button);
  auto label = HStack(VAlign::center,
                      Text(name.value_or("None"))
                          .font(TypeScale::body())
                          .foregroundColor(name ? p.content : p.subtle)
                          .lineLimit(1),
                      Spacer(4),
                      Image("chevron.up.chevron.down")
                          .font(TypeScale::caption(FontWeight::semibold))
                          .foregroundColor(p.muted))
                   .padding(EdgeInsets{12, 14, 12, 14})
                   .background(p.base100)
                   .clipShape(shape)
                   .overlay(shape.stroke(invalid ? p.error : p.base300, StrokeStyle{1}));
  return VStack(8, HAlign::leading, Text("Country").font(TypeScale::callout()).foregroundColor(p.muted),
                Menu(label, std::move(items)).accessibilityLabel("Country"));
}

}  // namespace

// The country is copied as it stands because it is picked from a menu, not typed.
PayerDetails PayerDetailsSheet::tidy(const PayerDetails& d) {
  return PayerDetails{
      trimAll(d.name),
      trimAll(d.email),
      {trimAll(d.address.line1), trimAll(d.address.city), d.address.country, trimAll(d.address.postalCode)},
      trimAll(d.taxId)};
}

std::optional<std::string> PayerDetailsSheet::countryName(const std::string& code) {
  if (code.empty()) return std::nullopt;
  return platform::foundation::RegionNames::englishName(code).value_or(code);
}

View PayerDetailsSheet::body() const {
  return Component(
      [s = *this](BuildContext& ctx) {
        // The draft starts from the payer's current details, and edits stay in it until Save.
        auto details = ctx.state(s.payer.details);
        auto& p = palette(ctx.environment());
        // Makes a binding for one text member of the draft, chosen by a member pointer, so the
        // inputs share one getter and setter.
        auto field = [details](std::string PayerDetails::*member) {
          return Binding<std::string>([details, member] { return details.get().*member; },
                                      [details, member](std::string v) {
                                        // The setter takes the current draft, changes one member
                                        // and stores the whole record again. Starting from a fresh
                                        // read keeps the edits made in the other inputs.
                                        auto d = details.get();
                                        d.*member = std::move(v);
                                        details.set(d);
                                      });
        };
        // Does the same one level down, for the members of the nested address.
        auto address = [details](std::string PayerAddress::*member) {
          return Binding<std::string>([details, member] { return details.get().address.*member; },
                                      [details, member](std::string v) {
                                        auto d = details.get();
                                        d.address.*member = std::move(v);
                                        details.set(d);
                                      });
        };
        // Trimming happens only here and not on each keystroke, so the blank in a half-typed "12
        // Main" is not taken away while the user is still writing.
        auto submit = [s, details] {
          if (s.onSave) s.onSave(tidy(details.get()));
        };
        std::vector<View> content{
            Text("Printed on this card's invoices from the next one on. Invoices already sent stay as they "
                 "were.")
                .font(TypeScale::callout())
                .foregroundColor(p.muted)
                .fixedSize(false, true),
            FieldInput{"Name or company", field(&PayerDetails::name), ""},
            FieldInput{"Email for invoices", field(&PayerDetails::email), ""},
            FieldInput{"Address", address(&PayerAddress::line1), ""},
            HStack(12, VAlign::top, FieldInput{"City", address(&PayerAddress::city), ""},
                   FieldInput{"Postal code", address(&PayerAddress::postalCode), ""}),
            HStack(12, VAlign::top, countryField(address(&PayerAddress::country), s.taxError.has_value(), p),
                   FieldInput{"VAT or tax ID", field(&PayerDetails::taxId), ""})};
        // A tax error also outlines the country field in the error colour, as that field is drawn
        // with the same condition. It is separate from the general error below, and both can show
        // together.
        if (s.taxError)
          content.push_back(Text(*s.taxError).font(TypeScale::callout()).foregroundColor(p.error));
        if (s.error)
          content.push_back(
              Text(*s.error).font(TypeScale::callout()).foregroundColor(p.error).fixedSize(false, true));
        content.push_back(HStack(8, VAlign::center, Spacer(), GhostButton{"Cancel", s.onCancel},
                                 PrimaryActionButton{"Save details", s.saving, false, submit}));
        return View(DialogShell{"Billing details \u00b7 " + s.payer.label, 440,
                                VStack(12, HAlign::leading, content)});
      },
      "PayerDetailsSheet");
}

}  // namespace quarro::app
