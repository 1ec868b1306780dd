/*
 * Draws the switch row and the popover it opens. Both are components that read the palette from
 * the environment when they are built, and both report clicks only through the callbacks handed
 * in. The popover first flattens the groups into a list of lines, then hands a lazy list the kind
 * of each line and a function that builds one line by its index. That index is the only link
 * between the two, so the kinds and the lines must keep the same length and order. Rows are built
 * later than the list, so what they need is captured by value or shared, not referenced.
 */
#include "shell/WorkspaceSwitcher.hpp"

#include "design/AccessibleButton.hpp"
#include "design/Palette.hpp"
#include "design/TypeScale.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/LazyList.hpp"

namespace quarro::app {

using namespace platform::ui;

namespace {

// No dot value gives a disc in the divider's grey, not an empty space. Any value other than
// running gets the warning colour.
View switchDot(const Palette& p, std::optional<WorkspaceOption::Dot> dot) {
  Color fill = !dot ? p.base300 : *dot == WorkspaceOption::Dot::running ? p.success : p.warning;
  return Circle().fill(fill).frame(8, 8);
}

View divider(const Palette& p) {
  return Rectangle().fill(p.base300).height(1).padding(EdgeInsets{4, 0, 4, 0});
}

// With `empty` set the row stands for a group without workspaces: it has no dot at all and its
// title is muted. A row that is not empty but lacks a `dot` still draws the grey one.
struct SwitcherRow {
  std::string title;
  std::optional<std::string> summary;
  std::optional<WorkspaceOption::Dot> dot;
  bool active = false;
  bool empty = false;
};

View switcherRow(const Palette& p, const SwitcherRow& r) {
  std::vector<View> lines{Text(r.title)
                              .font(TypeScale::body(FontWeight::medium))
                              .foregroundColor(r.empty ? p.muted : p.content)
                              .lineLimit(1)};
  // This tests for presence, not content: a summary that is set to an empty string still adds a
  // second line.
  if (r.summary)
    lines.push_back(Text(*r.summary).font(TypeScale::subheadline()).foregroundColor(p.muted).lineLimit(1));
  std::vector<View> row;
  // The row aligns its children at the top, so this padding is what brings the dot down beside the
  // title. The check below is lowered the same way.
  if (!r.empty) row.push_back(switchDot(p, r.dot).padding(Edges::top, 5));
  row.push_back(VStack(2, HAlign::leading, std::move(lines)));
  row.push_back(Spacer());
  // The check keeps its place when hidden, so titles do not move as the choice changes.
  row.push_back(Image("checkmark")
                    .font(TypeScale::caption(FontWeight::semibold))
                    .foregroundColor(p.content)
                    .padding(Edges::top, 3)
                    .opacity(r.active ? 1 : 0));
  auto shape = RoundedRectangle(RadiusScale::control);
  return HStack(10, VAlign::top, std::move(row))
      .padding(EdgeInsets{8, 10, 8, 10})
      .fillWidth(Alignment::leading())
      .contentShape(shape)
      .background(r.active ? p.base300 : Color::clear())
      .clipShape(shape);
}

// The plus is framed 8 wide, like the dot of a workspace row, and spacing and insets match too, so
// both kinds of row start their titles at the same place.
View switcherActionRow(const Palette& p, const std::string& title) {
  return HStack(10, VAlign::center,
                Image("plus")
                    .font(TypeScale::subheadline(FontWeight::semibold))
                    .foregroundColor(p.muted)
                    .frame(8, std::nullopt),
                Text(title).font(TypeScale::body(FontWeight::medium)).foregroundColor(p.content), Spacer(0))
      .padding(EdgeInsets{8, 10, 8, 10})
      .fillWidth(Alignment::leading())
      .contentShape(Rectangle());
}

View heading(const Palette& p, const OrgGroup& group, const std::function<void(const std::string&)>& onNew) {
  std::vector<View> row{
      Text(group.name).font(TypeScale::subheadline(FontWeight::medium)).foregroundColor(p.muted).lineLimit(1),
      Spacer()};
  // Only an owner gets the button. It copies the callback and the id, because a click comes long
  // after the references passed in here have ended.
  if (group.isOwner) {
    auto label = HStack(4, VAlign::center, Image("plus").font(TypeScale::caption(FontWeight::semibold)),
                        Text("New workspace").font(TypeScale::subheadline()))
                     .foregroundColor(p.muted)
                     .contentShape(Rectangle());
    row.push_back(
        accessibleButton(Button([onNew, id = group.id] { onNew(id); }, label), "New workspace", group.name));
  }
  return HStack(8, VAlign::center, std::move(row)).padding(EdgeInsets{8, 10, 4, 10});
}

}  // namespace

View workspaceSwitch(const SwitchRowLabel& label, std::function<void()> onToggle) {
  return Component(
      [label, onToggle = std::move(onToggle)](BuildContext& ctx) {
        auto& p = palette(ctx.environment());
        std::vector<View> lines{Text(label.title)
                                    .font(TypeScale::body(FontWeight::medium))
                                    .foregroundColor(p.content)
                                    .lineLimit(1)};
        // An empty subtitle adds no line, so the title alone is centred in the fixed height of 48.
        if (!label.subtitle.empty())
          lines.push_back(
              Text(label.subtitle).font(TypeScale::subheadline()).foregroundColor(p.subtle).lineLimit(1));
        auto shape = RoundedRectangle(RadiusScale::button);
        auto row = HStack(10, VAlign::center, switchDot(p, label.dot),
                          VStack(1, HAlign::leading, std::move(lines)), Spacer(0),
                          Image("chevron.up.chevron.down")
                              .font(TypeScale::caption(FontWeight::medium))
                              .foregroundColor(p.muted))
                       .padding(EdgeInsets{8, 12, 8, 12})
                       .height(48)
                       .contentShape(shape)
                       .background(p.base200)
                       .clipShape(shape)
                       .overlay(shape.stroke(p.base300, StrokeStyle{1}));
        return accessibleButton(Button(onToggle, row), label.title, label.subtitle);
      },
      "WorkspaceSwitch");
}

View WorkspaceSwitcherPopover::body() const {
  // The popover's data is copied once into a shared constant snapshot. The component and the row
  // builder hold on to it, so they do not depend on this object living on, and building a row
  // copies no groups.
  return Component(
      [d = std::make_shared<const WorkspaceSwitcherPopover>(*this)](BuildContext& ctx) {
        auto& p = palette(ctx.environment());
        // One entry per line of the popover; only the lines in view are built, so thousands of workspaces
        // cost a screenful of rows. Lines of one kind share a height.
        enum Kind : int { divider_, heading_, ownedHeading, workspaceRow, emptyRow, actionRow };
        struct Line {
          Kind kind;
          // Indexes into the snapshot's groups and into that group's workspaces. They mean nothing
          // for dividers and "New organization", which leave them at zero.
          std::size_t group = 0, option = 0;
          std::string action;
        };
        auto lines = std::make_shared<std::vector<Line>>();
        // An owned group with two workspaces followed by an empty group of someone else gives
        // eight lines: ownedHeading, two workspaceRow, divider_, heading_, emptyRow, then divider_
        // and the "New organization" actionRow from below. A lone unnamed group with two
        // workspaces gives four: two workspaceRow, divider_, actionRow.
        for (std::size_t i = 0; i < d->groups.size(); ++i) {
          const auto& group = d->groups[i];
          bool named = !group.id.empty();
          if (i > 0) lines->push_back({divider_});
          if (named) lines->push_back({group.isOwner ? ownedHeading : heading_, i});
          for (std::size_t k = 0; k < group.workspaces.size(); ++k) lines->push_back({workspaceRow, i, k});
          if (group.workspaces.empty() && named) lines->push_back({emptyRow, i});
          if (!named) {
            lines->push_back({divider_});
            // This text is both the title shown and what the builder compares to tell the two
            // action rows apart. Changing it here alone would send the click to onNewOrganization.
            lines->push_back({actionRow, i, 0, "New workspace"});
          }
        }
        // With only the unnamed group the user has no organization to switch between, so none is offered.
        if (!(d->groups.size() == 1 && d->groups.front().id.empty())) {
          lines->push_back({divider_});
          lines->push_back({actionRow, 0, 0, "New organization"});
        }
        std::vector<int> kinds;
        kinds.reserve(lines->size());
        for (auto& line : *lines) kinds.push_back(line.kind);
        // The palette is captured as a copy, since rows are also built after this function has
        // returned.
        auto build = [d, lines, p](std::size_t at) -> View {
          const auto& line = (*lines)[at];
          // Dividers and "New organization" belong to no group, and there may be none.
          if (line.kind == divider_) return divider(p);
          if (line.kind == actionRow && line.action != "New workspace")
            return accessibleButton(Button(d->onNewOrganization, switcherActionRow(p, line.action)),
                                    line.action);
          // Lines that reach this point were all added inside the loop over the groups, so the
          // index is valid.
          const auto& group = d->groups[line.group];
          switch (line.kind) {
            case divider_:
              return divider(p);
            case heading_:
            case ownedHeading:
              return heading(p, group, d->onNew);
            case workspaceRow: {
              const auto& option = group.workspaces[line.option];
              bool active = d->activeId && *d->activeId == option.id;
              auto shown = switcherRow(
                  p, {.title = option.name, .summary = option.summary, .dot = option.dot, .active = active});
              return accessibleButton(
                  Button([onSelect = d->onSelect, id = option.id] { onSelect(id); }, shown)
                      .accessibilitySelected(active),
                  option.name, option.summary, active);
            }
            case emptyRow: {
              // Marked as the current choice only when this organization is on screen and no
              // workspace is. With a workspace active, its own row carries the mark instead.
              bool active = d->currentOrgId == group.id && !d->activeId;
              std::string title = group.isOwner ? "No workspace yet" : "Nothing shared yet";
              std::string summary =
                  group.isOwner ? "Make one with New workspace" : "An owner chooses what you can use";
              auto shown =
                  switcherRow(p, {.title = title, .summary = summary, .active = active, .empty = true});
              return accessibleButton(
                  Button([onSelectOrg = d->onSelectOrg, id = group.id] { onSelectOrg(id); }, shown)
                      .accessibilitySelected(active),
                  title, summary, active);
            }
            // Only the unnamed group adds this row, so `onNew` receives an empty id here; named
            // groups offer the same action in their heading.
            case actionRow:
              return accessibleButton(
                  Button([onNew = d->onNew, id = group.id] { onNew(id); }, switcherActionRow(p, line.action)),
                  line.action);
          }
          return View();
        };
        // The width is applied after the padding, so 268 includes the 6 on either side and leaves
        // 256 for the rows.
        return LazyList(std::move(kinds), build, 2)
            .idealSizeUpToOffer(false, true)
            .padding(6)
            .width(WorkspaceSwitcherPopover::width)
            .background(p.base200);
      },
      "WorkspaceSwitcherPopover");
}

}  // namespace quarro::app
