// Each example is live: the text selects with the mouse, the country list opens scrolled to its choice, and
// the preview's dialog closes with its button.
#include "WindowSection.hpp"

#include "quarro/platform/foundation/RegionNames.hpp"

namespace quarro::platform::ui::gallery {

// Lays out two live examples side by side: selectable text above a country picker, and a framed
// preview with a dialog over it. The option list is built once, on the first call, and each build
// of the section hands the picker a copy. Two state slots drive the rest: the controls write
// through bindings, and each write invalidates the view.
const std::vector<PickerOption>& galleryCountries() {
  static const std::vector<PickerOption> countries = [] {
    std::vector<PickerOption> out;
    for (auto& region : foundation::RegionNames::countries()) out.push_back({region.name, region.code});
    return out;
  }();
  return countries;
}

View windowSection() {
  return Component(
      [](BuildContext& ctx) {
        // Slots are matched by call order, so both state calls must run in the same order on each
        // build. The picker compares region codes, not names, hence "SE".
        auto country = ctx.state(std::string("SE"));
        // Starting at true puts the dialog into a headless render, where no button is clicked.
        auto dialog = ctx.state(true);
        auto left = VStack(
            12, HAlign::leading, Text("Selectable").font(Font::system(11, FontWeight::semibold)),
            Text("ssh quarro@studio-01.quarro.dev -p 2222")
                .font(Font::system(12).monospaced())
                .textSelection(),
            Text("Drag or double-click to select, Ctrl+C to copy.").foregroundColor(Color::secondaryText()),
            Picker("Country", country, galleryCountries()).fixedSize());
        auto preview =
            VStack(8, HAlign::leading, Text("Preview").font(Font::headline()),
                   Text("The page below a dialog.").foregroundColor(Color::secondaryText()),
                   Button("Show dialog", [dialog] { dialog.set(true); }))
                .padding(16)
                .frame(FrameSpec{.minWidth = 320, .minHeight = 150, .alignment = Alignment::topLeading()})
                .background(Color::windowBackground(), RoundedRectangle(8))
                .border(Color::separator(), 1, RoundedRectangle(8))
                .modalOverlay(dialog, [dialog] {
                  // The copied binding shares its slot with the "Show dialog" button, so Close
                  // resets the same value.
                  return VStack(10, HAlign::leading, Text("Rename workspace").font(Font::headline()),
                                Button("Close", [dialog] { dialog.set(false); }))
                      .padding(14)
                      .background(Color::controlBackground(), RoundedRectangle(8))
                      .border(Color::separator(), 1, RoundedRectangle(8));
                });
        return HStack(32, VAlign::top, left, preview);
      },
      "WindowSection");
}

}  // namespace quarro::platform::ui::gallery
