// The pieces every billing card is made of (frame, heading, row rule, small bordered button) and the two
// that stand between cards: the reminder to replace the card on file and the centred note.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct BillingCard {
  std::vector<platform::ui::View> content;  // the heading first
  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

struct CardHeading {
  std::string text;
  bool oneLine = false;
  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

struct RowDivider {
  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

struct BillingCardButton {
  std::string title;
  std::string help;
  bool opensWeb = false;  // an arrow after the title
  std::function<void()> action;
  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

struct CardReminderNotice {
  std::string text;
  std::function<void()> onReplace;
  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

struct BillingNote {
  std::string text;
  std::optional<std::string> actionTitle;
  std::function<void()> action;
  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

// A list of rows with a rule above every row but the first.
platform::ui::View dividedRows(std::vector<platform::ui::View> rows);
// The 11 pt muted footnote that wraps.
platform::ui::View billingFootnote(const std::string& text);
// A 6 pt bar filled to `fraction` from the leading edge.
platform::ui::View billingBar(double fraction, bool warn);

}  // namespace quarro::app
