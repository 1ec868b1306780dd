// The layout the organization state pages share: the page frame (a scrolling column at most 1040 wide on the
// window background) and the card with a heading and a detail line under the page header.
#pragma once

#include <string>

#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

// `header` above `content`, 24 apart, in the frame of a full page.
platform::ui::View orgPageFrame(platform::ui::View header, platform::ui::View content);

struct OrgStatePage {
  std::string title;
  std::string subtitle;
  std::string heading;
  std::string detail;

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
