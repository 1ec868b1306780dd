// Observes one notification name while subscribed; the observer goes when the subscription does.
#include "quarro/platform/ui/NotificationPublisher.hpp"

namespace quarro::platform::ui {

std::shared_ptr<NotificationPublisher> NotificationPublisher::make(
    platform::foundation::NotificationCenter& center, std::string name) {
  return std::shared_ptr<NotificationPublisher>(new NotificationPublisher(center, std::move(name)));
}

Subscription NotificationPublisher::subscribe(const Scheduler&,
                                              std::function<void(const std::any&)> receive) {
  // The closure owns `receive`, and each notification reaches it wrapped whole in a `std::any`.
  auto token = center_.addObserver(
      name_,
      [receive = std::move(receive)](const platform::foundation::Notification& n) { receive(std::any(n)); });
  auto* center = &center_;
  // The pointer is null because only the deleter matters: it runs when the last copy of the
  // subscription goes. It holds a plain pointer, so the center must outlive the subscription.
  return std::shared_ptr<void>(nullptr, [center, token](void*) { center->removeObserver(token); });
}

}  // namespace quarro::platform::ui
