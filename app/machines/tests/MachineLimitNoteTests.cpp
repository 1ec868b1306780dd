// The machine-limit note: its two texts from the refusal, its colours in both appearances, and wrapping
// instead of cutting.
#include <gtest/gtest.h>

#include "design/Palette.hpp"
#include "machines/MachineLimitNote.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"

namespace quarro::app {
namespace {

using namespace platform::ui;

// The limit is fixed at 2, which is why every heading below speaks of two machines however many
// are listed as running.
MachineLimit::Refusal refusal(std::vector<MachineLimit::Running> running,
                              std::optional<MachineLimit::Next> next) {
  return MachineLimit::Refusal{"Machine limit reached", 2, std::move(running), next};
}

// The caption names a workspace just for machines elsewhere: seen from ws-1, A stands alone and B
// is in Lab, and with no workspace given neither is placed. The sentence about a growing limit
// needs a next step and an attach, so resume leaves it out. The 5000 cents are printed as $50.
TEST(MachineLimitNote, ShowsTheLimitAndWhatToPause) {
  std::vector<MachineLimit::Running> two{{"A", "Home", "ws-1"}, {"B", "Lab", "ws-2"}};
  MachineLimit::Next next{3, 5000, 30};
  struct Case {
    MachineLimit::Note note;
    std::optional<std::string> workspaceId;
    std::string caption;
  };
  for (auto& c : std::vector<Case>{
           {{MachineLimit::Then::attach, refusal(two, next)},
            "ws-1",
            "Pause one of A and B in Lab first. The limit grows to 3 after $50 in payments and 30 days."},
           {{MachineLimit::Then::resume, refusal(two, next)},
            "ws-1",
            "Pause one of A and B in Lab, then resume this one."},
           {{MachineLimit::Then::attach, refusal(two, std::nullopt)},
            std::nullopt,
            "Pause one of A and B first."},
           {{MachineLimit::Then::attach, refusal({}, std::nullopt)}, "ws-1", "Pause a machine first."},
           {{MachineLimit::Then::resume, refusal({}, next)},
            "ws-1",
            "Pause a machine, then resume this one."},
       }) {
    // Each text is laid out in both appearances, and colours are resolved for the same appearance
    // as the host; the card's single shape is its background.
    for (auto appearance : {Appearance::light, Appearance::dark}) {
      HeadlessHost h(
          [&] {
            return View(MachineLimitNote{c.note, c.workspaceId}).modifier(paletteTheme());
          },
          {600, 200}, appearance);
      auto& p = Palette::standard();
      auto title = h->find(Query::text("Your organization can run 2 machines at a time"));
      auto caption = h->find(Query::text(c.caption));
      ASSERT_TRUE(title && caption) << c.caption;
      EXPECT_EQ(title->color, p.shortage.resolve(appearance));
      EXPECT_EQ(caption->color, p.muted.resolve(appearance));
      // The caption starts 2 below the heading's bottom edge, measured from the laid-out heading
      // so the check holds whatever its height.
      EXPECT_EQ(caption->frame.y, title->frame.maxY() + 2);
      auto card = h->findAll(Query::role("shape"));
      ASSERT_EQ(card.size(), 1u);
      EXPECT_EQ(card[0].color, p.shortageBg.resolve(appearance));
      EXPECT_EQ(card[0].frame.width, 600);  // the full width offered
      EXPECT_EQ(title->frame.x, 16);
      EXPECT_EQ(title->frame.y - card[0].frame.y, 12);
      EXPECT_TRUE(h->findAll(Query::role("button")).empty());
    }
  }
}

TEST(MachineLimitNote, LongExplanationWrapsAndTheCardGrows) {
  // Twelve machines, each in another workspace than ws-1, make every entry carry its Lab name and
  // the caption as long as possible.
  std::vector<MachineLimit::Running> many;
  for (int i = 0; i < 12; ++i)
    many.push_back({"machine-" + std::to_string(i), "Lab " + std::to_string(i), "ws-x" + std::to_string(i)});
  MachineLimit::Note note{MachineLimit::Then::attach, refusal(many, MachineLimit::Next{3, 123456, 1})};
  // The expected text comes from the same function the note uses, so this test is about layout and
  // not about wording.
  auto caption = MachineLimit::caption(note.refusal, note.then, std::string_view("ws-1"));
  HeadlessHost h(
      [&] {
        return View(MachineLimitNote{note, "ws-1"}).modifier(paletteTheme()).width(260);
      },
      {400, 600});
  auto text = h->find(Query::text(caption));
  auto title = h->find(Query::text("Your organization can run 2 machines at a time"));
  ASSERT_TRUE(text && title);
  // The padding of 16 on both sides leaves 260 - 32 = 228 for the text.
  EXPECT_LE(text->frame.width, 260 - 32);
  EXPECT_GT(text->frame.height, 5 * 11);  // many lines
  auto card = h->findAll(Query::role("shape")).front();
  // The card must end 12 below the last line; a card of fixed height would cut the text or miss
  // this edge.
  EXPECT_EQ(card.frame.maxY(), text->frame.maxY() + 12);
  EXPECT_GT(title->frame.height, 16);  // the heading wraps too rather than being cut
}

}  // namespace
}  // namespace quarro::app
