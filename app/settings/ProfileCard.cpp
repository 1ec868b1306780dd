/*
 * Draws one of two layouts, chosen by the sign-in provider. Accounts with an outside provider get
 * read-only fields and a badge, and the rest get photo buttons, an editable name and the e-mail
 * box. The card keeps no state of its own: flags and messages come in as values, edits go through
 * the name binding, and presses go to the callbacks.
 */
#include "settings/ProfileCard.hpp"

#include "design/Avatar.hpp"
#include "design/FlowRow.hpp"
#include "design/FoldingRow.hpp"
#include "design/Palette.hpp"
#include "design/PrimaryActionButton.hpp"
#include "design/TypeScale.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "settings/SettingsComponents.hpp"

namespace quarro::app {

using namespace platform::ui;

std::string ProfileCard::providerLabel(const SignInProvider& provider) {
  // The known kinds have fixed labels, and `other` falls through to the name the provider carries.
  switch (provider.kind()) {
    case SignInProvider::Kind::emailPassword:
      return "Email & password";
    case SignInProvider::Kind::google:
      return "Google";
    case SignInProvider::Kind::apple:
      return "Apple";
    case SignInProvider::Kind::github:
      return "GitHub";
    case SignInProvider::Kind::other:
      break;
  }
  return provider.name();
}

View ProfileCard::providerBadge() const {
  // Works out the label now, so the closure needs only a string and not the card.
  return EnvironmentReader([label = providerLabel(provider)](const Environment& env) {
    auto& p = palette(env);
    return Text("Signed in with " + label)
        .font(TypeScale::callout(FontWeight::medium))
        .foregroundColor(p.content)
        .padding(EdgeInsets{4, 10, 4, 10})
        .background(p.base100)
        .clipShape(Capsule())
        .overlay(Capsule().stroke(p.base300, StrokeStyle{1}));
  });
}

View ProfileCard::emailField() const {
  return EnvironmentReader([card = *this](const Environment& env) {
    auto& p = palette(env);
    auto shape = RoundedRectangle(RadiusScale::box);
    // The address keeps to one line and is cut in the middle, so a long one still shows how it
    // begins and its domain's ending.
    return VStack(
        6, HAlign::leading,
        {Text("Email").font(TypeScale::body()).foregroundColor(p.muted),
         HStack(8, VAlign::center,
                {Text(card.email)
                     .font(TypeScale::bodyLarge())
                     .underline()
                     .foregroundColor(p.content)
                     .lineLimit(1)
                     .truncationMode(Truncation::middle),
                 Spacer(8),
                 Button(card.onChangeEmail, Text("Change").font(TypeScale::body()).foregroundColor(p.muted))})
             .padding(EdgeInsets{12, 14, 12, 14})
             .background(p.base100)
             .clipShape(shape)
             .overlay(shape.stroke(p.base300, StrokeStyle{1}))});
  });
}

View ProfileCard::body() const {
  // The closure owns a copy of the card, including its callbacks, so the button handlers made
  // inside do not depend on the original.
  return EnvironmentReader([card = *this](const Environment& env) {
    auto& p = palette(env);
    // An empty picture string becomes an absent one, so the avatar is not given an empty address
    // to load.
    auto avatar = Avatar{card.displayName, card.email,
                         card.picture.empty() ? std::nullopt : std::optional<std::string>(card.picture), 64};
    // Only e-mail and password accounts get past this return, so the photo, save and e-mail
    // actions below are offered to no one else.
    if (card.provider.kind() != SignInProvider::Kind::emailPassword) {
      return VStack(
          16, HAlign::leading,
          {HStack(16, VAlign::center, {avatar, Spacer(12), card.providerBadge()}),
           FoldingRow{16, VAlign::top,
                      Group({ReadonlyField("Name", card.displayName), ReadonlyField("Email", card.email)})}});
    }
    // The busy flag both changes the label and disables the button, which prevents a second press
    // from starting another upload.
    std::vector<View> photoButtons{
        OutlineButton(card.avatarBusy ? "Uploading…" : "Upload new photo", card.onUpload)
            .disabled(card.avatarBusy)};
    // Offered only when there is a photo to remove, and disabled with the upload button so the two
    // do not overlap.
    if (!card.picture.empty())
      photoButtons.push_back(
          Button(card.onRemovePhoto,
                 Text("Remove").font(TypeScale::body(FontWeight::medium)).foregroundColor(p.muted).padding(8))
              .disabled(card.avatarBusy));
    // An error takes the place of the format hint, so the row keeps a single line of text under
    // the buttons.
    auto hint = card.avatarError
                    ? Text(*card.avatarError).font(TypeScale::callout()).foregroundColor(p.error)
                    : Text("JPG or PNG. Max 2 MB.").font(TypeScale::callout()).foregroundColor(p.subtle);
    // The name is fetched from the binding at the press, so the text saved is what the field holds
    // then, not what it held when the card was built.
    std::vector<View> saveRow{
        View(PrimaryActionButton{card.savingName ? "Saving…" : "Save", false, false,
                                 [onSave = card.onSave, name = card.name] { onSave(name.get()); }})
            .disabled(card.savingName)};
    // The status sits beside the button, and its flag picks the error or the success colour.
    if (card.nameStatus)
      saveRow.push_back(Text(card.nameStatus->text)
                            .font(TypeScale::callout())
                            .foregroundColor(card.nameStatus->isError ? p.error : p.success));
    return VStack(
        16, HAlign::leading,
        {HStack(16, VAlign::center,
                {avatar, VStack(8, HAlign::leading, {FlowRow(8, 4)(photoButtons), hint}), Spacer()}),
         FoldingRow{16, VAlign::top,
                    Group({EditableField("Name", card.name, "Your name"), card.emailField()})},
         HStack(12, VAlign::center, saveRow)});
  });
}

}  // namespace quarro::app
