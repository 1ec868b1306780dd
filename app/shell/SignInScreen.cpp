/*
 * Draws the signed-out page in layers: a plain background, two coloured glows, then a column with
 * the top bar, the card and the consent caption. It keeps no state: a press goes out through
 * `onSignIn`, and an error to show comes in as `lastError`. The caption is built as Markdown from
 * `siteRoot` and parsed into text with links on each build.
 */
#include "shell/SignInScreen.hpp"

#include "design/AccessibleButton.hpp"
#include "design/LogoMark.hpp"
#include "design/Palette.hpp"
#include "design/PrimaryButton.hpp"
#include "design/TypeScale.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/Markdown.hpp"
#include "quarro/platform/ui/Shape.hpp"

namespace quarro::app {

using namespace platform::ui;

namespace {

// Shown when the Markdown can't be parsed. It repeats the wording of consentMarkdown without the
// links, so a change to one belongs in the other too.
constexpr const char* consentPlain = "By continuing you agree to the Terms of Service and Privacy Policy.";

View consentCaption(const Palette& p, const std::string& siteRoot) {
  auto runs = parseInlineMarkdown(SignInScreen::consentMarkdown(siteRoot));
  View text = runs ? Text(*runs) : Text(consentPlain);
  return text.font(TypeScale::subheadline())
      .foregroundColor(p.subtle)
      .multilineTextAlignment(TextAlignment::center)
      .fillWidth();
}

// Fades to the same colour at zero opacity rather than to another colour, so only the strength
// changes towards the edge.
View glow(Color colour, double opacity, UnitPoint centre, double radius) {
  return RadialGradient::colors({colour.opacity(opacity), colour.opacity(0)}, centre, 0, radius);
}

}  // namespace

// The paths bring their own slash: a root that ends in one would give "//terms".
std::string SignInScreen::consentMarkdown(const std::string& siteRoot) {
  return "By continuing you agree to the [Terms of Service](" + siteRoot + "/terms)" +
         " and [Privacy Policy](" + siteRoot + "/privacy).";
}

View SignInScreen::body() const {
  return Component(
      [d = *this](BuildContext& ctx) {
        auto& p = palette(ctx.environment());
        std::vector<View> card{VStack(
            8, HAlign::center, LogoMark{56}, Spacer().height(12),
            Text("Sign in to Quarro").font(TypeScale::title(FontWeight::semibold)).foregroundColor(p.content),
            Text("Your GPU workspace in the cloud")
                .font(TypeScale::bodyLarge())
                .foregroundColor(p.muted)
                .multilineTextAlignment(TextAlignment::center))};
        // The error sits between the heading and the button. It is added only when present, so a
        // card without one has no empty line or extra 24-point gap.
        if (d.lastError)
          card.push_back(Text(*d.lastError)
                             .font(TypeScale::caption())
                             .foregroundColor(p.error)
                             .multilineTextAlignment(TextAlignment::center));
        card.push_back(accessibleButton(PrimaryButton{.title = "Sign in",
                                                      .color = p.primary,
                                                      .foreground = p.primaryContent,
                                                      .fillsWidth = true,
                                                      .action = d.onSignIn},
                                        "Sign in"));
        // One shape both clips the card and draws its border, so the corners match. The border is
        // laid over after the clip, which would otherwise cut off the outer half of the line.
        auto shape = RoundedRectangle(RadiusScale::card);
        auto cardView = VStack(24, HAlign::center, std::move(card))
                            .padding(EdgeInsets{40, 40, 32, 40})
                            .width(440)
                            .background(p.base200)
                            .clipShape(shape)
                            .overlay(shape.stroke(p.base300, StrokeStyle{1}));
        auto topBar =
            HStack(12, VAlign::center, LogoMark{28},
                   Text("Quarro").font(TypeScale::title3(FontWeight::semibold)).foregroundColor(p.content),
                   Spacer());
        // The spacers above and below the card share the spare height, which keeps the card
        // between the bar and the caption as the window grows.
        auto column =
            VStack(0, HAlign::center, topBar, Spacer(), cardView, Spacer(), consentCaption(p, d.siteRoot))
                .padding(EdgeInsets{32, 40, 32, 40});
        // Later children are drawn over earlier ones, so the column must stay last. The glows
        // start from opposite corners, top right and bottom left.
        return ZStack(Rectangle().fill(p.base100), glow(p.primary, 0.40, UnitPoint{1, 0}, 520),
                      glow(p.primary, 0.32, UnitPoint{0, 1}, 420), column);
      },
      "SignInScreen");
}

}  // namespace quarro::app
