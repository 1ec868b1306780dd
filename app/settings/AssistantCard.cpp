/*
 * Lays out the card as an introduction, two copyable blocks split by a thin line, and a closing
 * note. The body supplies the texts and picks the flag and callbacks for each block, and the
 * static block builder turns them into a view. Both put off the building to an environment reader,
 * because the palette comes from the environment. A press only runs a callback handed in, so a
 * "Copied" label appears once the owner builds the card again with its flag set.
 */
#include "settings/AssistantCard.hpp"

#include "design/Palette.hpp"
#include "design/TypeScale.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "settings/SettingsComponents.hpp"

namespace quarro::app {

using namespace platform::ui;

View AssistantCard::assistantBlock(std::string title, std::string value, bool copied, std::string hint,
                                   std::optional<std::pair<std::string, std::string>> link,
                                   std::function<void(const std::string&)> openLink,
                                   std::function<void()> onCopy) {
  // Captures by value, since the closure can run after this call has returned and its parameters
  // are gone.
  return EnvironmentReader([=](const Environment& env) {
    auto& p = palette(env);
    std::vector<View> heading{
        Text(title).font(TypeScale::bodyLarge(FontWeight::medium)).foregroundColor(p.content), Spacer(12)};
    // The pair holds the label first and the address second. Without a link the heading is just
    // title, spacer and copy button.
    if (link)
      heading.push_back(Button([openLink, url = link->second] { openLink(url); },
                               Text(link->first).font(TypeScale::subheadline()).foregroundColor(p.content)));
    // The callback gets no argument, so the caller must make it copy the same text that is passed
    // as `value`.
    heading.push_back(OutlineButton(copied ? "Copied" : "Copy", onCopy));
    return VStack(
        8, HAlign::leading,
        {HStack(16, VAlign::center, heading), CodeLine(value, true),
         Text(hint).font(TypeScale::subheadline()).foregroundColor(p.subtle).fixedSize(false, true)});
  });
}

View AssistantCard::body() const {
  // Copies the whole card, because the card may be a temporary that was only converted to a View.
  return EnvironmentReader([card = *this](const Environment& env) {
    auto& p = palette(env);
    return VStack(
        16, HAlign::leading,
        {Text("An assistant reads what you have and what it costs, and does what you would do: attach a "
              "machine, run a job, pause it, set your budget. It spends real money, and it is refused "
              "whatever you would be refused.")
             .font(TypeScale::body())
             .foregroundColor(p.muted)
             .fixedSize(false, true),
         assistantBlock("In a browser", card.connectorUrl, card.copiedConnector,
                        "Claude lists Quarro in its connector directory — add it there and sign in. Anything "
                        "else that takes a connector by address wants this one.",
                        std::pair<std::string, std::string>{"Add in Claude →", card.directoryUrl},
                        card.openLink, card.onCopyConnector),
         Rectangle().fill(p.base300).frame(std::nullopt, 1).fillWidth(),
         assistantBlock(
             "On this computer", localServerEntry, card.copiedAssistantConfig,
             "Claude Desktop, Claude Code and Codex load a server of their own. It runs as you, on "
             "the sign-in already on this computer, and it reaches the machines themselves: "
             "commands, files and job logs.",
             std::nullopt, card.openLink, card.onCopyConfig),
         Text("A connected assistant appears under Active devices. Revoke it there to sign it out.")
             .font(TypeScale::subheadline())
             .foregroundColor(p.subtle)
             .fixedSize(false, true)});
  });
}

}  // namespace quarro::app
