/*
 * Lays out the rename card around a name binding handed in by the caller. Each edit passes through
 * a limiting wrapper into that binding, while Save and Cancel only call the caller's closures.
 * Nothing is sent from here, and trimming serves only to decide whether Save is enabled.
 */
#include "workspaces/RenameWorkspaceView.hpp"

#include "quarro/platform/foundation/UnicodeText.hpp"

#include "design/Card.hpp"
#include "design/Palette.hpp"
#include "design/PillButton.hpp"
#include "design/PrimaryButton.hpp"
#include "design/SectionTitle.hpp"
#include "design/TypeScale.hpp"
#include "models/TextTrim.hpp"
#include "orgs/OrgFormPieces.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "workspaces/WorkstationsViewModel.hpp"

namespace quarro::app {

using namespace platform::ui;
using platform::foundation::UnicodeText;

View RenameWorkspaceView::body() const {
  return EnvironmentReader([s = *this](const Environment& env) -> View {
    auto& p = palette(env);
    auto name = s.name;
    // The field never holds more than the name limit.
    Binding<std::string> limited([name] { return name.get(); },
                                 [name](std::string v) {
                                   // The limit counts graphemes, not bytes, so an emoji made of
                                   // several code points counts as one and is not cut in half.
                                   // With a limit of 80, a pasted text of 85 keeps its first 80.
                                   if (UnicodeText::graphemeCount(v) > WorkstationsViewModel::nameLimit)
                                     v = UnicodeText::graphemePrefix(v, WorkstationsViewModel::nameLimit);
                                   name.set(std::move(v));
                                 });
    std::vector<View> rows;
    rows.push_back(SectionTitle{"Rename workspace", "Everyone who can use it sees the new name.", p.content,
                                TypeScale::title2()});
    rows.push_back(orgFieldBox(TextField("Name", limited), false));
    // Without a hostname there is no address to explain, so the row is left out.
    if (s.hostname)
      rows.push_back(
          Text("The address " + *s.hostname +
               " stays as it is. It is in your ssh config and it is how every machine here is reached.")
              .font(TypeScale::subheadline())
              .foregroundColor(p.subtle)
              .fixedSize(false, true));
    // A name of spaces alone trims to nothing and disables Save. The binding itself keeps the text
    // as typed, outer blanks included.
    bool empty = trimBlanks(name.get()).empty();
    rows.push_back(
        HStack(10, VAlign::center, Spacer(),
               PillButton{.title = "Cancel", .kind = PillButton::Kind::outline(), .action = s.onCancel},
               PrimaryButton{.title = "Save",
                             .color = p.primary,
                             .foreground = p.primaryContent,
                             .disabled = empty,
                             .fillsWidth = true,
                             .action = s.onSave}
                   .body()
                   .fixedSize()));
    return Card{24, p.base300, 1, VStack(16, HAlign::leading, std::move(rows))};
  });
}

}  // namespace quarro::app
