// An organization's credit reply: whatever the body, a record that was read keeps what the reader promises:
// top-ups with an id, newest first with undated ones last, a rule only with a positive amount, a payment
// intent only when it has text; and every credit figure can be worded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "FuzzTarget.hpp"
#include "credit/CreditText.hpp"
#include "credit/PrepaidCredit.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using quarro::app::CreditText;
  using quarro::app::PrepaidCredit;
  auto credit = PrepaidCredit::decode(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!credit) return 0;
  bool undated = false;
  for (std::size_t i = 0; i < credit->topUps.size(); ++i) {
    const auto& t = credit->topUps[i];
    if (undated && t.created) std::abort();
    if (!t.created) undated = true;
    if (i > 0 && t.created && credit->topUps[i - 1].created && *t.created > *credit->topUps[i - 1].created)
      std::abort();
  }
  if (credit->autoRecharge && credit->autoRecharge->amountCents < 1) std::abort();
  if (credit->rechargeStopped && credit->rechargeStopped->paymentIntent &&
      credit->rechargeStopped->paymentIntent->empty())
    std::abort();
  double fill = CreditText::trackFill(*credit);
  if (!(fill >= 0 && fill <= 1)) std::abort();
  (void)CreditText::usd(credit->availableCents);
  if (credit->next) (void)CreditText::nextTierLine(*credit, *credit->next, PrepaidCredit::Date{});
  for (const auto& tier : credit->ladder) (void)CreditText::trackLabel(*credit, tier);
  return 0;
}
