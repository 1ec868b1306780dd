/*
 * Builds the card's children from the model's current values: the bordered key list if there are
 * keys, then the form, then the tail. The views are built later by closures that hold copies of
 * those values and the bare model pointer, so the model must outlive the views. Typed text goes
 * straight into the model through bindings, whereas adding and removing leave through the two
 * callbacks.
 */
#include "settings/SSHKeysCard.hpp"

#include "design/Palette.hpp"
#include "design/PrimaryActionButton.hpp"
#include "design/TypeScale.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "settings/SettingsComponents.hpp"

namespace quarro::app {

using namespace platform::ui;

namespace {

// The clip and the border use one shape, so the line follows the same rounded corners that cut the
// rows.
View listFrame(const Palette& p, std::vector<View> rows) {
  auto shape = RoundedRectangle(RadiusScale::box);
  return VStack(0, HAlign::leading, std::move(rows))
      .fillWidth(Alignment::leading())
      .clipShape(shape)
      .overlay(shape.stroke(p.base300, StrokeStyle{1}));
}

}  // namespace

std::vector<View> SSHKeysCard::content() const {
  // A local copy of the pointer lets the closures below capture it without capturing `this`, since
  // the card itself may be gone when they run.
  auto* model = this->model;
  std::vector<View> out;
  const auto& keys = *model->keys;
  if (!keys.empty()) {
    // Capturing `keys` copies the list, although the name is a reference here. The busy state is
    // not copied: `isRemoving` is asked when the rows are built.
    out.push_back(EnvironmentReader([model, keys, onRemove = onRemove](const Environment& env) {
      auto& p = palette(env);
      std::vector<View> rows;
      for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto& key = keys[i];
        std::vector<View> parts;
        // The separator belongs to the row below it and the first row has none, so three keys give
        // two lines.
        if (i > 0) parts.push_back(Rectangle().fill(p.base300).frame(std::nullopt, 1).fillWidth());
        parts.push_back(SSHKeyRow(key, model->isRemoving(key.id), [onRemove, id = key.id] { onRemove(id); }));
        // The position is part of the view's identity, so two entries with the same id stay
        // distinct: "a#0" and "a#1".
        rows.push_back(VStack(0, HAlign::leading, parts).id(key.id + "#" + std::to_string(i)));
      }
      return listFrame(p, rows);
    }));
  }
  // From here to the bindings, everything the form needs is read into locals, which `[=]` then
  // copies. The two bindings stay live and write back to the model.
  bool adding = *model->adding;
  auto error = *model->error;
  auto loadError = model->listing->failure();
  bool empty = model->publicKey->empty();
  bool canAdd = model->canAdd();
  auto label = model->label.binding();
  auto publicKey = model->publicKey.binding();
  // `onAdd` is named in the capture so that the function is copied. Using the member directly
  // would capture `this` instead.
  out.push_back(EnvironmentReader([=, onAdd = onAdd](const Environment& env) {
    auto& p = palette(env);
    auto box = RoundedRectangle(RadiusScale::box);
    std::vector<View> form;
    // A failed listing only adds this line: the form below stays usable.
    if (loadError)
      form.push_back(
          Text(*loadError).font(TypeScale::body()).foregroundColor(p.error).fixedSize(false, true));
    form.push_back(TextField("Name this key, e.g. MacBook", label)
                       .font(TypeScale::bodyLarge())
                       .foregroundColor(p.content)
                       .padding(EdgeInsets{12, 14, 12, 14})
                       .background(p.base100)
                       .clipShape(box)
                       .overlay(box.stroke(p.base300, StrokeStyle{1}))
                       .disabled(adding)
                       .accessibilityLabel("Key name"));
    std::vector<View> layers;
    // The example text is a layer of its own behind the editor and lets clicks through to it. It
    // tests the untrimmed text, so one typed space hides it although `canAdd` still answers false.
    if (empty)
      layers.push_back(Text("ssh-ed25519 AAAA…")
                           .font(TypeScale::subheadline().monospaced())
                           .foregroundColor(p.subtle)
                           .padding(EdgeInsets{12, 14, 12, 14})
                           .allowsHitTesting(false));
    layers.push_back(TextEditor(publicKey)
                         .font(TypeScale::subheadline().monospaced())
                         .foregroundColor(p.content)
                         .padding(EdgeInsets{8, 9, 8, 9})
                         .fillWidth(Alignment::topLeading())
                         .frame(std::nullopt, 70, Alignment::topLeading()));
    form.push_back(ZStack(Alignment::topLeading(), layers)
                       .frame(std::nullopt, 70, Alignment::topLeading())
                       .fillWidth(Alignment::topLeading())
                       .background(p.base100)
                       .clipShape(box)
                       .overlay(box.stroke(p.base300, StrokeStyle{1}))
                       .disabled(adding)
                       .accessibilityLabel("Public key"));
    form.push_back(Text({TextRun{"Paste "}, TextRun{.text = "~/.ssh/id_ed25519.pub", .monospaced = true},
                         TextRun{". A new key reaches a running workspace within seconds."}})
                       .font(TypeScale::subheadline())
                       .foregroundColor(p.subtle)
                       .fixedSize(false, true));
    if (error) {
      auto shape = RoundedRectangle(RadiusScale::button);
      form.push_back(Text(*error)
                         .font(TypeScale::body())
                         .foregroundColor(p.error)
                         .fixedSize(false, true)
                         .padding(EdgeInsets{8, 12, 8, 12})
                         .fillWidth(Alignment::leading())
                         .background(p.deletingBg)
                         .clipShape(shape)
                         .overlay(shape.stroke(p.error.opacity(0.3), StrokeStyle{1})));
    }
    // `canAdd` is already false while an add is running, so its negation covers both the busy form
    // and the blank key.
    form.push_back(PrimaryActionButton{adding ? "Adding" : "Add key", adding, !canAdd, onAdd});
    return VStack(8, HAlign::leading, form);
  }));
  out.push_back(tail);
  return out;
}

}  // namespace quarro::app
