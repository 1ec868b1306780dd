// Items show their shortcut after the title and are disabled while the command says so.
#include "CommandBar.hpp"

#include "quarro/platform/ui/Builders.hpp"

namespace quarro::platform::ui {

// Lays the command menus out as a row above a divider. Each item holds its own copy of run with
// its menu and command positions, so those indexes must still match the caller's list when it is
// chosen.
View commandBar(const std::vector<CommandMenu>& menus, std::function<void(std::size_t, std::size_t)> run) {
  std::vector<View> row;
  for (std::size_t m = 0; m < menus.size(); ++m) {
    std::vector<MenuItem> items;
    for (std::size_t i = 0; i < menus[m].commands.size(); ++i) {
      auto& c = menus[m].commands[i];
      auto title = c.shortcut.empty() ? c.title : c.title + "    " + c.shortcut;
      // A command without an enabled predicate stays usable; a predicate is asked once, while the
      // bar is built.
      items.push_back(
          MenuItem::button(title, [run, m, i] { run(m, i); }).disabledIf(c.enabled && !c.enabled()));
    }
    row.push_back(Menu(menus[m].title, std::move(items)));
  }
  row.push_back(Spacer());
  return VStack(0, HAlign::leading,
                {HStack(12, VAlign::center, std::move(row))
                     .padding(EdgeInsets{4, 10, 4, 10})
                     .background(Color::controlBackground()),
                 Divider()});
}

}  // namespace quarro::platform::ui
