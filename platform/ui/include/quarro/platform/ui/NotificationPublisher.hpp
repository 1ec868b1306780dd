// Notifications of the app's notification centre as a source for onReceive; each value is the Notification.
#pragma once

#include <memory>
#include <string>

#include "quarro/platform/foundation/NotificationCenter.hpp"
#include "quarro/platform/ui/Publisher.hpp"

namespace quarro::platform::ui {

class NotificationPublisher final : public AnyPublisher {
 public:
  // `center` must outlive the publisher's subscriptions.
  static std::shared_ptr<NotificationPublisher> make(platform::foundation::NotificationCenter& center,
                                                     std::string name);
  Subscription subscribe(const Scheduler& scheduler, std::function<void(const std::any&)> receive) override;

 private:
  NotificationPublisher(platform::foundation::NotificationCenter& center, std::string name)
      : center_(center), name_(std::move(name)) {}
  platform::foundation::NotificationCenter& center_;
  std::string name_;
};

}  // namespace quarro::platform::ui
