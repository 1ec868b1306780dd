/*
 * Builds the small parts of a form from plain values, taking colors from the environment's palette
 * at draw time. The text field is made of two layers: a binding that shortens what is written,
 * inside a box that draws the border and can also wrap other fields.
 */
#include "orgs/OrgFormPieces.hpp"

#include "design/Palette.hpp"
#include "design/TypeScale.hpp"
#include "quarro/platform/foundation/UnicodeText.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

View OrgFieldLabel::body() const {
  return EnvironmentReader([t = text](const Environment& env) {
    return Text(t).font(TypeScale::body(FontWeight::medium)).foregroundColor(palette(env).content);
  });
}

View OrgNote::body() const {
  return EnvironmentReader([t = text](const Environment& env) {
    return Text(t).font(TypeScale::subheadline()).foregroundColor(palette(env).muted);
  });
}

// Only writes are cut. Reading passes the value through, so a longer text already in the binding
// shows in full until the next edit. The cut counts graphemes, so an emoji built from several code
// points counts as one and is never split.
Binding<std::string> OrgTextField::capped(Binding<std::string> text) {
  return Binding<std::string>(
      [text] { return text.get(); },
      [text](std::string v) { text.set(platform::foundation::UnicodeText::graphemePrefix(v, limit)); });
}

// The outline is laid on after the clip, so the clip does not cut into it. invalid changes the
// outline color and nothing else.
View orgFieldBox(View field, bool invalid) {
  return EnvironmentReader([field, invalid](const Environment& env) {
    auto& p = palette(env);
    auto shape = RoundedRectangle(RadiusScale::button);
    return field.font(TypeScale::bodyLarge())
        .foregroundColor(p.content)
        .padding(EdgeInsets{10, 12, 10, 12})
        .background(p.base100)
        .clipShape(shape)
        .overlay(shape.stroke(invalid ? p.error : p.base300, StrokeStyle{1}));
  });
}

View OrgTextField::body() const {
  return orgFieldBox(TextField(placeholder, capped(text)), invalid);
}

View OrgBulletBox::body() const {
  return EnvironmentReader([lines = lines](const Environment& env) {
    auto& p = palette(env);
    std::vector<View> rows;
    // A line's text is also its row's id, so the lines must differ from one another.
    for (auto& line : lines)
      rows.push_back(HStack(8, VAlign::firstTextBaseline,
                            Text("\u2022").font(TypeScale::callout()).foregroundColor(p.subtle),
                            Text(line).font(TypeScale::callout()).foregroundColor(p.content))
                         .id(line));
    auto shape = RoundedRectangle(RadiusScale::box);
    return VStack(10, HAlign::leading, rows)
        .padding(EdgeInsets{12, 14, 12, 14})
        .fillWidth(Alignment::leading())
        .overlay(shape.stroke(p.base300, StrokeStyle{1}));
  });
}

}  // namespace quarro::app
