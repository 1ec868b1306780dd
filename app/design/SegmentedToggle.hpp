// A segmented picker over any equatable value: one plain button per option, the chosen ones raised.
#pragma once

#include <string>
#include <vector>

#include "design/Palette.hpp"
#include "design/TypeScale.hpp"
#include "quarro/platform/ui/Binding.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

// Draws the options as buttons and keeps no choice of its own: the selection binding is read on
// each build and written on a press. Value must support == and copying.
template <class Value>
struct SegmentedToggle {
  struct Option {
    Value value;
    std::string title;
  };
  std::vector<Option> options;
  ui::Binding<Value> selection;
  bool fillWidth = false;  // segments share the offered width; else the toggle keeps its natural width

  ui::View body() const {
    return ui::EnvironmentReader([t = *this](const ui::Environment& env) {
      using namespace platform::ui;
      auto& p = palette(env);
      auto current = t.selection.get();
      std::vector<View> segments;
      for (auto& option : t.options) {
        // Compared by value, so options with equal values are raised together, and a selection
        // that matches no option raises none.
        bool selected = option.value == current;
        auto label = Text(option.title)
                         .font(TypeScale::callout(selected ? FontWeight::medium : FontWeight::regular))
                         .foregroundColor(selected ? p.content : p.muted);
        // Widened before the background, so the raised surface and the pressable area span the
        // whole segment.
        if (t.fillWidth) label = label.fillWidth();
        // The button keeps copies of the binding and the value, because the loop's reference to
        // the option does not last until a press.
        segments.push_back(Button([selection = t.selection, value = option.value] { selection.set(value); },
                                  label.padding(EdgeInsets{6, 12, 6, 12})
                                      .background(selected ? p.base300 : Color::clear())
                                      .clipShape(RoundedRectangle(RadiusScale::control))));
      }
      auto shape = RoundedRectangle(RadiusScale::button);
      auto row = HStack(0, VAlign::center, segments)
                     .padding(4)
                     .background(p.base100)
                     .clipShape(shape)
                     .overlay(shape.stroke(p.base300, StrokeStyle{1}));
      if (t.fillWidth) row = row.fillWidth();
      // Height is always natural. With fillWidth false the width is fixed to natural as well; with
      // true it follows the offer.
      return row.fixedSize(!t.fillWidth, true);
    });
  }
  operator ui::View() const { return body(); }
};

}  // namespace quarro::app
