// The low- and out-of-credit strip: its words, the machines it names, and its view.
#include <gtest/gtest.h>

#include "credit/CreditStrip.hpp"
#include "design/Palette.hpp"
#include "design/tests/DesignTestSupport.hpp"

namespace quarro::app {
namespace {

using namespace platform::ui;
using Machine = CreditStrip::Machine;

// The words follow two inputs. The flag given to low drops the hint about auto-recharge from the
// caption, and the number of names given to out decides between "its disk" and "their disks". With
// no names, the caption falls back to "Machines".
TEST(CreditStrip, TitlesAndCaptions) {
  struct Case {
    CreditStrip strip;
    const char* title;
    const char* caption;
  };
  const Case cases[] = {
      {CreditStrip::low(250, false), "Studio has $2.50 of credit left",
       "Machines pause at $0 and keep their disks. Add credit, or turn on auto-recharge in Billing."},
      {CreditStrip::low(123456, true), "Studio has $1,234.56 of credit left",
       "Machines pause at $0 and keep their disks. Add credit in Billing."},
      {CreditStrip::low(-50, false), "Studio has -$0.50 of credit left",
       "Machines pause at $0 and keep their disks. Add credit, or turn on auto-recharge in Billing."},
      {CreditStrip::out({}), "Studio is out of credit",
       "Machines paused at $0 and kept their disks. Add credit to start them again."},
      {CreditStrip::out({"A"}), "Studio is out of credit",
       "A paused at $0 and kept its disk. Add credit to start it again."},
      {CreditStrip::out({"A", "B"}), "Studio is out of credit",
       "A and B paused at $0 and kept their disks. Add credit to start them again."},
      {CreditStrip::out({"A", "B", "C"}), "Studio is out of credit",
       "A, B and C paused at $0 and kept their disks. Add credit to start them again."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.strip.title("Studio"), c.title);
    EXPECT_EQ(c.strip.caption(), c.caption);
  }
  EXPECT_EQ(CreditStrip::out({"A", "B"}), CreditStrip::out({"A", "B"}));
  // The order of the names is part of a strip's identity, as is the flag of a low one, so a change
  // in either makes the strips unequal.
  EXPECT_NE(CreditStrip::out({"A", "B"}), CreditStrip::out({"B", "A"}));
  EXPECT_NE(CreditStrip::low(0, true), CreditStrip::low(0, false));
}

// A machine is named only if its state is exactly "paused" and its time can be read and is not
// before the moment the credit ran out.
TEST(CreditStrip, NamesOnlyMachinesThatPausedAtZero) {
  PrepaidCredit credit;
  credit.availableCents = 0;
  credit.outOfCreditSince = PrepaidCredit::parseDate("2024-03-05T10:00:00Z");
  // Five of the machines miss by a single point: a capital letter, no time, a time written without
  // T and zone, one millisecond too early, and still running. "exact" shows that the same instant
  // counts. "later" is 11:00:00.250 in UTC once its offset is taken off, so offsets and fractions
  // must be read.
  std::vector<Machine> machines{
      {"exact", "paused", "2024-03-05T10:00:00Z"},
      {"capital", "Paused", "2024-03-05T11:00:00Z"},
      {"undated", "paused", std::nullopt},
      {"unreadable", "paused", "2024-03-05 11:00:00"},
      {"before", "paused", "2024-03-05T09:59:59.999Z"},
      {"running", "running", "2024-03-05T11:00:00Z"},
      {"later", "paused", "2024-03-05T12:00:00.250+01:00"},
  };
  EXPECT_EQ(CreditStrip::pausedAtZero(credit, machines), (std::vector<std::string>{"exact", "later"}));

  // A balance below zero counts as out of credit just as zero does.
  auto negative = credit;
  negative.availableCents = -20;
  EXPECT_EQ(CreditStrip::pausedAtZero(negative, machines).size(), 2u);
  // One cent left is enough to name nobody, even though the date of running out is still set.
  auto remaining = credit;
  remaining.availableCents = 1;
  EXPECT_TRUE(CreditStrip::pausedAtZero(remaining, machines).empty());
  // Without that date there is nothing to compare the pauses with, so the list is empty at zero
  // credit too.
  auto never = credit;
  never.outOfCreditSince.reset();
  EXPECT_TRUE(CreditStrip::pausedAtZero(never, machines).empty());
}

// The low and the out strip share their title colour and differ in their background.
TEST(CreditStrip, NoteShowsItsWordsOnItsBackgroundAndAddsCredit) {
  struct Case {
    CreditStrip strip;
    Color background;
  };
  const Case cases[] = {{CreditStrip::low(250, false), testing::pal().shortageBg},
                        {CreditStrip::out({"A"}), testing::pal().deletingBg}};
  for (const auto& c : cases) {
    // Counted afresh for each strip, so one press must give exactly one call.
    int added = 0;
    HeadlessHost host(
        [&] {
          return VStack(CreditStripNote{c.strip, "Studio", [&] { ++added; }}.body().frame(600, std::nullopt),
                        Spacer())
              .modifier(paletteTheme());
        },
        {800, 300});
    host.settle();
    auto title = testing::node(host, Query::text(c.strip.title("Studio")));
    EXPECT_EQ(title.color, testing::light(testing::pal().shortage));
    testing::node(host, Query::text(c.strip.caption()));
    testing::Pixels pixels(host);
    // Eight points left of the title is still inside the note but clear of its letters, so the
    // pixel is plain background.
    EXPECT_EQ(pixels.at(title.frame.x - 8, title.frame.y), testing::hex(testing::light(c.background)));
    EXPECT_TRUE(host->click(Query::text("Add credit")));
    EXPECT_EQ(added, 1);
  }
}

TEST(CreditStrip, RefusedLineWraps) {
  std::string text(300, 'x');
  // Puts a space after every seven letters, at 7, 15, 23 and so on, to give the line places to
  // break.
  for (std::size_t i = 7; i < text.size(); i += 8) text[i] = ' ';
  HeadlessHost host(
      [&] {
        return VStack(CreditRefusedLine{text}.body().frame(400, std::nullopt), Spacer())
            .modifier(paletteTheme());
      },
      {800, 400});
  host.settle();
  auto line = testing::node(host, Query::text(text));
  // More than 40 points high can't be a single line. The width must also leave 32 of the 400
  // points free at the sides.
  EXPECT_GT(line.frame.height, 40);
  EXPECT_LE(line.frame.width, 400 - 32);
}

}  // namespace
}  // namespace quarro::app
