/*
 * Turns a terminal-access status into one row: a spinner or key, a title over the status sentence,
 * a set-up button and a dismiss button. The row holds no state of its own, so progress shows when
 * the owner builds it again with a newer status.
 */
#include "machines/NeedsAccessStrip.hpp"

#include "design/Palette.hpp"
#include "design/TypeScale.hpp"
#include "machines/AppStripChrome.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;
using Kind = TerminalAccess::Status::Kind;

std::string NeedsAccessStrip::statusLine(const TerminalAccess::Status& status) {
  switch (status.kind) {
    case Kind::unavailable:
      return "This build has no command-line tool.";
    case Kind::working:
      return "Adding a key for this computer…";
    case Kind::failed:
      return status.message;
    // Idle and ready share the offer after the switch; a failure shows its own message unchanged,
    // even an empty one.
    case Kind::idle:
    case Kind::ready:
      break;
  }
  return "Quarro can add a key for this computer in one step.";
}

View NeedsAccessStrip::body() const {
  // Captures a copy, not this, because the closure may run after the strip is gone.
  return EnvironmentReader([v = *this](const Environment& env) -> View {
    auto& p = palette(env);
    const bool working = v.status.kind == Kind::working;
    std::vector<View> content;
    // Both icons get the same width of 13, so the text stays put when they swap.
    if (working)
      content.push_back(ProgressView().controlSize(ControlSize::small).tint(p.muted).frame(13, std::nullopt));
    else
      content.push_back(
          Image("key").font(TypeScale::body()).foregroundColor(p.muted).frame(13, std::nullopt));
    content.push_back(VStack(
        2, HAlign::leading,
        Text("Set up SSH access first").font(TypeScale::body(FontWeight::medium)).foregroundColor(p.content),
        Text(statusLine(v.status)).font(TypeScale::subheadline()).foregroundColor(p.muted).lineLimit(2)));
    content.push_back(Spacer(8));
    // No button while working, so set-up can't be started twice from here; after a failure it is
    // back for another try.
    if (!working)
      content.push_back(Button(v.onSetUp, Text("Set up")
                                              .font(TypeScale::callout(FontWeight::semibold))
                                              .foregroundColor(p.primaryContent)
                                              .padding(EdgeInsets{6, 12, 6, 12})
                                              .background(p.primary)
                                              .clipShape(RoundedRectangle(RadiusScale::control))));
    content.push_back(AppStripChrome::iconButton("xmark", "Dismiss", v.onClose, p));
    return AppStripChrome::strip(12, std::move(content), p);
  });
}

}  // namespace quarro::app
