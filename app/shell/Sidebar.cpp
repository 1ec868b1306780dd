/*
 * Turns the values the main window hands in into one column: mark, optional switch row and page
 * rows at the top, the account at the bottom. The page rows follow the order of shownTabs, and
 * body() works out for each whether it is active, inert or faded before sidebarItem draws it.
 * Presses leave through the selection binding or the callbacks, so nothing here changes the
 * workspace or organization itself. The open flag of the switcher is shared by the row that
 * toggles it and the popover whose choices clear it.
 */
#include "shell/Sidebar.hpp"

#include "design/AccessibleButton.hpp"
#include "design/Avatar.hpp"
#include "design/LogoMark.hpp"
#include "design/Palette.hpp"
#include "design/TypeScale.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "shell/WorkspaceSwitcher.hpp"

namespace quarro::app {

using namespace platform::ui;

namespace {

View sidebarItem(const Palette& p, AppTab tab, bool active, bool inert, bool faded,
                 std::function<void()> action) {
  bool highlighted = active && !inert && !faded;
  Color symbol = inert ? p.subtle : faded ? p.content : active ? p.primary : p.muted;
  Color label = inert ? p.subtle : faded ? p.content : active ? p.content : p.muted;
  auto shape = RoundedRectangle(RadiusScale::button);
  auto row = HStack(8, VAlign::center,
                    Image(std::string(symbolName(tab)))
                        .font(TypeScale::heading())
                        .foregroundColor(symbol)
                        .frame(16, 16),
                    Text(std::string(title(tab)))
                        .font(TypeScale::body(active && !inert ? FontWeight::medium : FontWeight::regular))
                        .foregroundColor(label)
                        .fixedSize(),
                    Spacer(0))
                 .padding(EdgeInsets{12, 16, 12, 16})
                 .contentShape(shape)
                 .background(highlighted ? p.base200 : Color::clear())
                 .clipShape(shape)
                 .overlay(shape.stroke(highlighted ? p.base300 : Color::clear(), StrokeStyle{1}));
  // An inert row is disabled and also loses its action, so selecting the page doesn't hang on the
  // disabled flag alone.
  auto button = Button(inert ? std::function<void()>([] {}) : std::move(action), row).disabled(inert);
  // Accessibility follows `active` alone: the current page is reported as selected even while it
  // is inert or faded and has no highlight.
  return accessibleButton(button.accessibilitySelected(active), std::string(title(tab)), {}, active)
      .opacity(faded ? 0.4 : 1);
}

// Every choice in the switcher closes it before the main window acts on it.
View switchRowWithPopover(const Sidebar& d, Binding<bool> open) {
  // Wraps a handler that takes an id. The wrapper is generic and tests the handler when pressed,
  // so a choice without one just closes the switcher.
  auto closeThen = [open](auto action) {
    return [open, action](const std::string& id) {
      open.set(false);
      if (action) action(id);
    };
  };
  WorkspaceSwitcherPopover popover{.groups = d.groups,
                                   .activeId = d.activeWorkspaceId,
                                   .currentOrgId = d.currentOrgId,
                                   .onSelect = closeThen(d.onSelectWorkspace),
                                   .onSelectOrg = closeThen(d.onSelectOrg),
                                   .onNew = closeThen(d.onNewWorkspace),
                                   .onNewOrganization = [open, action = d.onNewOrganization] {
                                     // Written out because this handler takes no id and so doesn't
                                     // fit closeThen.
                                     open.set(false);
                                     if (action) action();
                                   }};
  // `switchRow` is dereferenced unchecked; the caller must make sure it holds a value, as body()
  // does. Pressing the row while the popover is open closes it.
  return workspaceSwitch(*d.switchRow, [open] { open.set(!open.get()); })
      .popover(open, {switcherAnchorX, 1}, [popover] { return View(popover); });
}

}  // namespace

// The build closure keeps a copy of the whole struct, since the Sidebar that body() was called on
// may be a temporary that is gone when the closure runs.
View Sidebar::body() const {
  return Component(
      [d = *this](BuildContext& ctx) {
        auto& p = palette(ctx.environment());
        auto switcherOpen = ctx.state(false);
        auto selected = d.selection.get();
        std::vector<View> pages;
        bool dividerDone = false;
        for (auto tab : shownTabs(d.noOrganization, d.orgHeading.has_value())) {
          // The divider goes before the first tab that isn't a workspace page, and the flag keeps
          // it to one. With two workspace pages followed by two others, it lands ahead of the
          // third tab and the fourth adds nothing. This counts on shownTabs listing the workspace
          // pages first; one listed later would end up under the organization's heading.
          if (!isWorkspacePage(tab) && !dividerDone) {
            dividerDone = true;
            pages.push_back(Rectangle().fill(p.base300).height(1).padding(EdgeInsets{8, 0, 8, 0}));
            // Without an organization the divider stays but the heading is left out, even if one
            // was passed.
            if (d.orgHeading && !d.noOrganization)
              pages.push_back(Text(*d.orgHeading)
                                  .font(TypeScale::subheadline(FontWeight::medium))
                                  .foregroundColor(p.muted)
                                  .lineLimit(1)
                                  .fillWidth(Alignment::leading())
                                  .padding(EdgeInsets{4, 12, 4, 12}));
          }
          // The workspace page has its own flag and the other workspace pages share one, so with
          // only `scopedInert` set the workspace page can be opened while machines and jobs can't.
          // The remaining pages are never inert.
          bool inert = tab == AppTab::workspace ? d.workspaceInert
                       : isWorkspacePage(tab)   ? d.scopedInert
                                                : false;
          pages.push_back(sidebarItem(p, tab, tab == selected, inert,
                                      d.noOrganization && isWorkspacePage(tab),
                                      [sel = d.selection, tab] { sel.set(tab); }));
        }
        auto mark =
            HStack(8, VAlign::center, LogoMark{28},
                   Text("Quarro").font(TypeScale::title4(FontWeight::semibold)).foregroundColor(p.content))
                .padding(EdgeInsets{4, 8, 4, 8});
        // An empty picture becomes no URL, so the avatar isn't given an empty address to load. An
        // empty name is shown as "Account" in the text only; the avatar still gets the empty name
        // together with the email.
        auto account =
            HStack(8, VAlign::center,
                   Avatar{.name = d.name,
                          .email = d.email,
                          .url = d.picture.empty() ? std::nullopt : std::optional(d.picture),
                          .size = 28},
                   VStack(0, HAlign::leading,
                          Text(d.name.empty() ? std::string("Account") : d.name)
                              .font(TypeScale::callout(FontWeight::medium))
                              .foregroundColor(p.content)
                              .lineLimit(1),
                          Text(d.email).font(TypeScale::caption()).foregroundColor(p.subtle).lineLimit(1)),
                   Spacer(0),
                   accessibleButton(Button(d.onSignOut, Image("rectangle.portrait.and.arrow.right")
                                                            .font(TypeScale::heading())
                                                            .foregroundColor(p.muted)
                                                            .frame(30, 30))
                                        .help("Sign out"),
                                    "Sign out"));
        // Collected in a vector so that a missing switch row adds no child, and with it no second
        // 16-point gap.
        std::vector<View> top{mark};
        if (d.switchRow) top.push_back(switchRowWithPopover(d, switcherOpen));
        top.push_back(VStack(0, HAlign::leading, std::move(pages)));
        // The padding is applied before the width, so the insets lie within the 240 points and
        // leave 208 for the content. The right-hand line is an overlay and takes no width from the
        // rows.
        return VStack(0, HAlign::leading, VStack(16, HAlign::leading, std::move(top)), Spacer(0), account)
            .padding(EdgeInsets{32, 16, 32, 16})
            .width(Sidebar::width)
            .fillHeight(Alignment::top())
            .background(p.neutral)
            .overlay(Rectangle().fill(p.base300).width(1), Alignment::trailing());
      },
      "Sidebar");
}

}  // namespace quarro::app
