// Control faces are views themselves, so they lay out, draw and answer queries like any other.
#include "ControlFaces.hpp"

namespace quarro::platform::ui {

View toggleFace(const Element& e) {
  auto& d = e.data<ToggleData>();
  bool on = d.isOn.get();
  bool small = e.env->controlSize == ControlSize::small;
  double w = small ? 26 : 32, h = small ? 15 : 18;
  return ZStack(on ? Alignment::trailing() : Alignment::leading(),
                {Capsule().fill(on ? e.env->tint : e.env->theme.switchOff),
                 Circle().fill(Color::white()).frame(h - 4, h - 4).padding(2)})
      .frame(w, h);
}

View pickerFace(const Element& e) {
  auto& d = e.data<PickerData>();
  auto sel = d.selection.get();
  std::string title;
  for (auto& o : d.options)
    if (o.value == sel) title = o.title;
  // The spacer lets a picker given more than its natural width stretch, its chevron at the trailing end.
  return HStack(0, VAlign::center,
                {Text(title).lineLimit(1), Spacer(6), Image("chevron.up.chevron.down").font(Font::system(9))})
      .padding(EdgeInsets{3, 8, 3, 6})
      .background(e.env->theme.controlBackground, RoundedRectangle(5))
      .border(e.env->theme.separator, 1, RoundedRectangle(5));
}

}  // namespace quarro::platform::ui
