// The refusal sets of requests a spend cap can refuse.
#include "billing/SpendCapRefusals.hpp"

#include "models/SpendCapRefusal.hpp"

namespace quarro::app::refusals {

Set spendCapOrStatus() {
  return {record<SpendCapped>(), noOrganizationNotice()};
}

Set spendCapOrMessage() {
  return {record<SpendCapped>(), message()};
}

}  // namespace quarro::app::refusals
