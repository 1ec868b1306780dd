/*
 * Draws one strip for a tunnel, choosing its form by the phase the tunnel holds: progress while
 * installing or starting, the address with its actions once open, and an error with a retry
 * otherwise. The close button is built once and used in every form, with wording that follows the
 * phase. The view changes nothing itself; closing and retrying go to the callbacks it was given.
 */
#include "machines/AppStripView.hpp"

#include "design/OpenUrlAction.hpp"
#include "design/Palette.hpp"
#include "design/TypeScale.hpp"
#include "machines/AppStripChrome.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/Clipboard.hpp"

namespace quarro::app {

using namespace platform::ui;

namespace {

using C = AppStripChrome;

// Frames the shared progress row with 12 above and below; the open strip uses 9.
View progress(const std::string& title, const std::string& subtitle, View trailing, const Palette& p) {
  return C::strip(12, C::progress(title, subtitle, std::move(trailing), p), p);
}

}  // namespace

View AppStripView::body() const {
  // The view is captured by value, so the pointers taken into its phase below stay valid while the
  // strip is built.
  return EnvironmentReader([v = *this](const Environment& env) -> View {
    auto& p = palette(env);
    const bool open = std::holds_alternative<AppTunnel::Open>(v.tunnel.phase);
    auto close = C::iconButton("xmark", open ? "Close the connection" : "Stop", v.onClose, p);
    if (auto* i = std::get_if<AppTunnel::Installing>(&v.tunnel.phase)) {
      std::string title = "Installing " + i->what;
      // The size is added only when known: a download of "4 GB" ends the title with "· ~4 GB".
      if (!i->download.empty()) title += " · ~" + i->download;
      return progress(title, "First run only. On a cold machine this takes tens of minutes.", close, p);
    }
    if (std::holds_alternative<AppTunnel::Starting>(v.tunnel.phase))
      return progress("Starting " + v.tunnel.appName,
                      "It loads the whole CUDA stack first — about three minutes.", close, p);
    // The button actions copy the address and URL because they run later, when the phase may be
    // gone.
    if (auto* o = std::get_if<AppTunnel::Open>(&v.tunnel.phase)) {
      auto openUrl = env.get<OpenUrlAction>();
      return C::strip(
          9,
          {Image("macwindow").font(TypeScale::body()).foregroundColor(p.muted).frame(13, std::nullopt),
           Text(v.tunnel.appName).font(TypeScale::body(FontWeight::medium)).foregroundColor(p.content),
           Text(o->address).font(TypeScale::body().monospaced()).foregroundColor(p.muted), Spacer(8),
           C::iconButton(
               "doc.on.doc", "Copy the address",
               [address = o->address, clipboard = env.clipboard] {
                 // Without a clipboard in the environment the button does nothing.
                 if (clipboard) clipboard->setText(address);
               },
               p),
           C::iconButton(
               "arrow.up.forward.square", "Open the tab again",
               [openUrl, url = o->url] {
                 if (openUrl) openUrl(url);
               },
               p),
           close},
          p);
    }
    // Reached only after the other phases have returned. std::get throws on any other alternative,
    // so a new phase needs its own branch above.
    const auto& failed = std::get<AppTunnel::Failed>(v.tunnel.phase);
    auto retry = C::textButton("Try again", v.onRetry, p);
    // Laid out by hand because the shared strip fixes its colours, and this one is tinted with the
    // error colour. Its side padding of 14 and corner radius match the shared strip.
    return HStack(
               10, VAlign::center,
               Image("exclamationmark.triangle.fill")
                   .font(TypeScale::body())
                   .foregroundColor(p.error)
                   .frame(13, std::nullopt),
               VStack(
                   2, HAlign::leading,
                   Text(v.tunnel.appName + " could not be opened")
                       .font(TypeScale::body(FontWeight::medium))
                       .foregroundColor(p.error),
                   Text(failed.message).font(TypeScale::subheadline()).foregroundColor(p.muted).lineLimit(2)),
               Spacer(8), retry, close)
        .padding(EdgeInsets{12, 14, 12, 14})
        .background(p.error.opacity(0.12))
        .border(p.error.opacity(0.35), 1, RoundedRectangle(RadiusScale::box))
        .clipShape(RoundedRectangle(RadiusScale::box));
  });
}

}  // namespace quarro::app
