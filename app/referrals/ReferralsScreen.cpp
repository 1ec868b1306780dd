/*
 * Draws the referrals page from the state of one view model: a spinner, the cards, or a note with
 * an optional button. body() makes the model on the first build, keeps it in the page's state and
 * attaches a task that loads it; pull to refresh and Retry start the same load again. Each build
 * then picks the content from the model's state and passes the decoded overview to the card
 * functions, which keep no state of their own. Wording and amounts come from ReferralRow and
 * ReferralFormat, so the views only arrange and colour them.
 */
#include "referrals/ReferralsScreen.hpp"

#include <algorithm>

#include "quarro/platform/dispatch/Task.hpp"

#include "design/PageHeader.hpp"
#include "design/Palette.hpp"
#include "design/PrimaryButton.hpp"
#include "design/TypeScale.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "referrals/ReferralsViewModel.hpp"

namespace quarro::app {

using namespace platform::ui;

namespace {

View cardHeading(const Palette& p, const std::string& text) {
  return Text(text).font(TypeScale::title4(FontWeight::semibold)).foregroundColor(p.content);
}

// The common frame of the cards. One shape both clips the background and draws the outline, so the
// corners match; the outline is added after the clip so that it is not cut by it.
View referralCard(const Palette& p, std::vector<View> content) {
  auto shape = RoundedRectangle(RadiusScale::card);
  return VStack(16, HAlign::leading, std::move(content))
      .padding(EdgeInsets{20, 24, 20, 24})
      .fillWidth(Alignment::leading())
      .background(p.base200)
      .clipShape(shape)
      .overlay(shape.stroke(p.base300, StrokeStyle{1}));
}

// The button fills the width it is offered, so callers limit it: 140 beside the link, at most 200
// under a note.
View button(const Palette& p, std::string title, std::function<void()> action) {
  return PrimaryButton{.title = std::move(title),
                       .color = p.primary,
                       .foreground = p.primaryContent,
                       .fillsWidth = true,
                       .action = std::move(action)};
}

// The link is shown exactly as it will be copied, scheme included, so a plain-http link cannot pass for
// an https one.
View linkCard(const Palette& p, const std::string& link, const ReferralTerms& terms, bool copied,
              std::function<void()> onCopy) {
  auto field = RoundedRectangle(RadiusScale::button);
  // A long link is cut in the middle, which keeps its scheme and its end visible. The percentage
  // and the number of days come from the terms in the reply, not from fixed text.
  return referralCard(p, {cardHeading(p, "Your link"),
                          HStack(12, VAlign::center,
                                 Text(link)
                                     .font(TypeScale::bodyLarge(FontWeight::regular, FontDesign::monospaced))
                                     .foregroundColor(p.content)
                                     .textSelection()
                                     .lineLimit(1)
                                     .truncationMode(Truncation::middle)
                                     .fillWidth(Alignment::leading())
                                     .padding(EdgeInsets{12, 14, 12, 14})
                                     .background(p.base100)
                                     .clipShape(field)
                                     .overlay(field.stroke(p.base300, StrokeStyle{1})),
                                 button(p, copied ? "Copied" : "Copy link", std::move(onCopy)).width(140)),
                          Text("You earn " + std::to_string(terms.ratePercent) +
                               "% of what they spend on boost in their first " +
                               std::to_string(terms.windowDays) + " days. No minimum, no maximum.")
                              .font(TypeScale::subheadline())
                              .foregroundColor(p.muted)});
}

View creditBalanceCard(const Palette& p, std::int64_t balanceCents, std::int64_t pendingCents) {
  std::vector<View> heading{cardHeading(p, "Credit balance"), Spacer(12)};
  // The pending amount appears from one cent up, so zero or a negative value leaves the heading
  // without it.
  if (pendingCents >= 1)
    heading.push_back(Text(ReferralFormat::money(pendingCents) + " still to come")
                          .font(TypeScale::callout())
                          .foregroundColor(p.muted));
  return referralCard(
      p, {HStack(VAlign::firstTextBaseline, std::move(heading)),
          Text(ReferralFormat::money(balanceCents))
              .font(TypeScale::display(FontWeight::semibold, FontDesign::monospaced))
              .foregroundColor(p.content),
          Text("Applied to your next invoice automatically. Credit does not raise your spend cap.")
              .font(TypeScale::subheadline())
              .foregroundColor(p.muted)});
}

View referralPill(const Palette& p, const ReferralRow& row) {
  using P = ReferralRow::Presentation;
  std::string word;
  // These are the colours of a waiting row; the other three cases replace both.
  Color tone = p.subtle, fill = p.base100;
  switch (row.presentation()) {
    case P::credited:
      word = "Credited", tone = p.success, fill = p.runningBg;
      break;
    case P::clearing:
      word = "Clearing", tone = p.warning, fill = p.pausedBg;
      break;
    case P::earning:
      word = "Earning", tone = p.info, fill = p.provisioningBg;
      break;
    case P::waiting:
      // An expired row counts as waiting in presentation(), so the state itself is checked here to
      // label it "Closed".
      word = row.state == "expired" ? "Closed" : "Waiting";
      break;
  }
  return Text(word)
      .font(TypeScale::subheadline(FontWeight::medium))
      .foregroundColor(tone)
      .padding(EdgeInsets{3, 10, 3, 10})
      .background(fill)
      .clipShape(Capsule())
      .overlay(Capsule().stroke(tone.opacity(0.3), StrokeStyle{1}));
}

View referralRow(const Palette& p, const ReferralRow& row, std::int64_t minBoostCents) {
  // Empty for a waiting row, which then gets a dash in the muted colour in place of a zero amount.
  auto amount = row.amountTitle();
  return HStack(
      12, VAlign::center,
      VStack(2, HAlign::leading,
             Text(row.maskedEmail).font(TypeScale::bodyLarge(FontWeight::medium)).foregroundColor(p.content),
             Text(row.sublabel(minBoostCents)).font(TypeScale::callout()).foregroundColor(p.muted)),
      Spacer(12),
      Text(amount.value_or("\u2014"))
          .font(TypeScale::bodyLarge(FontWeight::semibold, FontDesign::monospaced))
          .foregroundColor(amount ? p.content : p.muted),
      referralPill(p, row));
}

View referralListCard(const Palette& p, const ReferralsOverview& overview) {
  std::vector<View> rows;
  for (std::size_t i = 0; i < overview.referrals.size(); ++i) {
    const auto& row = overview.referrals[i];
    std::vector<View> parts;
    // The line goes above each row except the first, so three rows get two lines and none at the
    // top or bottom of the list.
    if (i > 0) parts.push_back(Rectangle().fill(p.base300).height(1).fillWidth());
    // The minimum is the user's own required boost from the terms; the row needs it for the
    // wording of a waiting referral.
    parts.push_back(
        referralRow(p, row, overview.terms.referrerMinBoostCents).padding(EdgeInsets{16, 0, 16, 0}));
    // Rows are identified by their id and not by position. The separator is inside the same stack,
    // so it belongs to its row.
    rows.push_back(VStack(0, HAlign::leading, std::move(parts)).id(row.id));
  }
  return referralCard(
      p, {HStack(VAlign::firstTextBaseline, cardHeading(p, "Referrals"), Spacer(12),
                 Text(std::to_string(overview.terms.qualifiedThisYear) + " of " +
                      std::to_string(overview.terms.maxPerYear) + " this year")
                     .font(TypeScale::callout())
                     .foregroundColor(p.muted)),
          VStack(0, HAlign::leading, std::move(rows)),
          Text("We show a masked address \u2014 a referral never reveals the other person's identity to you.")
              .font(TypeScale::subheadline())
              .foregroundColor(p.muted)});
}

View emptyReferralsCard(const Palette& p) {
  // The text is limited to 460 wide and may wrap to as many lines as it needs, while the card
  // itself still fills the page.
  return referralCard(
      p,
      {VStack(
           12, HAlign::center,
           Image("gift").font(TypeScale::hero(FontWeight::light)).foregroundColor(p.subtle),
           Text("No referrals yet").font(TypeScale::title4(FontWeight::semibold)).foregroundColor(p.content),
           Text("Send your link to someone who needs a GPU. The moment they boost, you start earning.")
               .font(TypeScale::bodyLarge())
               .foregroundColor(p.muted)
               .multilineTextAlignment(TextAlignment::center)
               .fixedSize(false, true)
               .maxWidth(460))
           .padding(EdgeInsets{24, 0, 24, 0})
           .fillWidth()});
}

// Used for failures and for the page that is not set up. Without an actionTitle no button is added
// and the action is not used, so the default does nothing.
View referralNote(
    const Palette& p, const std::string& text, std::optional<std::string> actionTitle = {},
    std::function<void()> action = [] {}) {
  std::vector<View> parts{Text(text)
                              .font(TypeScale::bodyLarge())
                              .foregroundColor(p.muted)
                              .multilineTextAlignment(TextAlignment::center)};
  if (actionTitle) parts.push_back(button(p, *actionTitle, std::move(action)).maxWidth(200));
  return VStack(12, HAlign::center, std::move(parts)).fillWidth();
}

}  // namespace

View ReferralsScreen::body() const {
  // The component holds a copy of the screen, because it is built after body() has returned and
  // must not depend on this.
  return Component(
      [screen = *this](BuildContext& ctx) {
        Palette p = palette(ctx.environment());
        // Dereferenced below without a check, so the screen has to be given a main.
        auto* main = screen.main.get();
        // The model lives in the page's own state, made on the first build only.
        auto holder = ctx.state(std::make_shared<std::shared_ptr<ReferralsViewModel>>()).get();
        // The initial value passed to ctx.state is evaluated on each build, so it is just an empty
        // holder. The model is put inside the holder that was kept, and later builds find it there
        // instead of making a second one.
        if (!*holder)
          *holder = std::make_shared<ReferralsViewModel>(ReferralsViewModel::Services{
              .main = *main, .clock = ctx.clock(), .clients = screen.services.clients});
        auto model = *holder;
        auto auth = screen.auth;
        auto executor = main->executor();
        auto clipboard = ctx.environment().clipboard;
        // Holds the model by shared pointer, so it is alive when the action runs, and spawns the
        // load under the model's lifetime. Refresh and Retry both use it.
        auto loadLater = [executor, model, auth] {
          platform::dispatch::spawn(executor, model->lifetime(), model->load(auth));
        };

        return GeometryReader([=](Size visible) {
                 // The spinner and the notes fill the page under the header.
                 double below = std::max(160.0, visible.height - 32 - 40 - 24 - 60);
                 // At a visible height of 800 the content gets 800 - 156 = 644. At 300 the
                 // difference would be 144, so the minimum of 160 applies and the page scrolls
                 // instead of squeezing the note.
                 auto centred = [below](View v) { return v.frame(std::nullopt, below).fillWidth(); };
                 View content;
                 const auto& state = *model->state;
                 // A model that has not started loading is treated like one that is loading, so
                 // the build before the task runs shows the spinner and not the last branch's
                 // note.
                 if (state.isNotLoaded() || state.isLoading()) {
                   content = centred(ProgressView().tint(p.primary));
                 } else if (const auto* overview = state.value()) {
                   const auto& o = *overview;
                   // The link is copied into the action, since the overview it comes from can be
                   // replaced by a later load while the button still exists.
                   std::vector<View> cards{
                       linkCard(p, o.link, o.terms, *model->copied, [model, clipboard, link = o.link] {
                         // The environment may have no clipboard; the click then does nothing, and
                         // the label does not change to "Copied".
                         if (clipboard) model->copyLink(link, *clipboard);
                       })};
                   // Without referrals the balance card is left out too, and the invitation to
                   // share the link takes the place of both cards.
                   if (o.referrals.empty()) {
                     cards.push_back(emptyReferralsCard(p));
                   } else {
                     cards.push_back(creditBalanceCard(p, o.creditBalanceCents, o.pendingCents));
                     cards.push_back(referralListCard(p, o));
                   }
                   content = VStack(24, HAlign::leading, std::move(cards)).fillWidth(Alignment::topLeading());
                 } else if (auto* failed = state.errorAs<ReferralsViewModel::Failed>()) {
                   // The model supplies the sentence, and Retry repeats the load.
                   content = centred(referralNote(p, failed->sentence, "Retry", loadLater));
                 } else if (auto* expired = state.errorAs<ReferralsViewModel::SessionExpired>()) {
                   // Retrying would not help an expired session, so the button calls
                   // signOut(false) instead of loading again.
                   content = centred(
                       referralNote(p, expired->sentence, "Sign in", [auth] { auth->signOut(false); }));
                 } else {
                   // Catches what is left, including an error of a type not handled above. It
                   // offers no button, though pull to refresh still works.
                   content = centred(referralNote(p, "Referrals aren't set up yet."));
                 }
                 // The header stays in place in every state, with only the content below it
                 // changing. The minimum height makes short content fill the visible area, and the
                 // content is at most 1040 wide.
                 return ScrollView(VStack(24, HAlign::leading,
                                          PageHeader{"Referrals", "Invite someone, earn boost credit"}.body(),
                                          content)
                                       .maxWidth(1040, Alignment::topLeading())
                                       .fillWidth(Alignment::top())
                                       .padding(EdgeInsets{32, 32, 40, 32})
                                       .minHeight(visible.height, Alignment::top()))
                     .scrollIndicators(true)
                     .refreshable(loadLater)
                     .background(p.base100);
               })
            .task(
                "referrals-load", [model, auth] { return model->load(auth); }, TaskPriority::userInitiated);
      },
      "ReferralsScreen");
}

}  // namespace quarro::app
