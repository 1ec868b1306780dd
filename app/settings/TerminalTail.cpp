/*
 * Builds the closing section of a card as a single column: a one-pixel rule, then a block chosen
 * by the tool's status, then whatever that block adds. All it draws comes from the values the page
 * passed in, and the section keeps no state of its own. Its buttons only run the page's callbacks,
 * so a press shows a result once the page builds the section again with new values.
 */
#include "settings/TerminalTail.hpp"

#include "design/Palette.hpp"
#include "design/TypeScale.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "settings/SettingsComponents.hpp"

namespace quarro::app {

using namespace platform::ui;

View TerminalTail::body() const {
  // The closure takes a copy of the whole value, so it does not depend on this object still
  // existing when the view is built.
  return EnvironmentReader([tail = *this](const Environment& env) {
    auto& p = palette(env);
    auto muted = [&](std::string text) {
      return Text(std::move(text)).font(TypeScale::body()).foregroundColor(p.muted).fixedSize(false, true);
    };
    std::vector<View> column{Rectangle().fill(p.base300).frame(std::nullopt, 1).fillWidth()};
    using Kind = TerminalAccess::Status::Kind;
    switch (tail.status.kind) {
      // Idle is drawn just like working, so a setup that has not started yet already shows the
      // spinner.
      case Kind::idle:
      case Kind::working:
        column.push_back(HStack(10, VAlign::center,
                                {ProgressView().controlSize(ControlSize::small).tint(p.primary),
                                 muted("Setting this computer up…")}));
        break;
      case Kind::unavailable:
        column.push_back(
            muted("This build carries no command-line tool. Download it from " + tail.webDomain + "."));
        break;
      case Kind::failed:
        column.push_back(muted("This computer has no key of its own yet. Paste one above, or try again."));
        column.push_back(Text(tail.status.message)
                             .font(TypeScale::callout())
                             .foregroundColor(p.error)
                             .fixedSize(false, true));
        column.push_back(OutlineButton("Try again", tail.onTryAgain));
        break;
      case Kind::ready: {
        if (tail.hosts.empty()) {
          column.push_back(muted("This computer has a key of its own."));
        } else {
          std::vector<View> hosts{
              muted("This computer has a key of its own. Connect to a workspace by its name:")};
          // At most three names become ssh lines. With five hosts, three are listed and the next
          // line reads "and 2 more"; with exactly three that line is left out.
          for (std::size_t i = 0; i < tail.hosts.size() && i < shownHosts; ++i)
            hosts.push_back(CodeLine("ssh " + tail.hosts[i], false));
          // This test also keeps the unsigned subtraction below from wrapping round when there are
          // fewer hosts than the limit.
          if (tail.hosts.size() > shownHosts)
            hosts.push_back(Text("and " + std::to_string(tail.hosts.size() - shownHosts) +
                                 " more in ~/.quarro/ssh_config")
                                .font(TypeScale::callout())
                                .foregroundColor(p.subtle));
          column.push_back(VStack(6, HAlign::leading, hosts));
        }
        // The "Copied" title comes from the page's flag; the press itself changes nothing here.
        column.push_back(
            SettingRow("The quarro command", "Optional. ssh works without it.",
                       OutlineButton(tail.copiedInstall ? "Copied" : "Copy", tail.onCopyInstall)));
        column.push_back(CodeLine(tail.installCommand, true));
        column.push_back(Text("Written on this computer: ~/.quarro/id_ed25519, ~/.quarro/ssh_config, and one "
                              "Include line in ~/.ssh/config.")
                             .font(TypeScale::callout())
                             .foregroundColor(p.subtle)
                             .fixedSize(false, true));
        column.push_back(SettingRow("Refresh", "Run after creating, renaming or deleting a workspace.",
                                    OutlineButton("Refresh", tail.onRefresh)));
        break;
      }
    }
    return VStack(12, HAlign::leading, column);
  });
}

}  // namespace quarro::app
