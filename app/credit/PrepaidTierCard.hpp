// The billing page's tier card: the current tier and what it gives, what still opens the next one, and
// the whole ladder as a track.
#pragma once

#include "credit/PrepaidCredit.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct PrepaidTierCard {
  PrepaidCredit credit;

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

// The ladder on a bar: one node per tier, filled to the organization's progress, each tier labelled under
// its node. Built only for two tiers or more.
struct TierTrack {
  PrepaidCredit credit;
  double node = 16;  // a node's diameter and the track row's height

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
