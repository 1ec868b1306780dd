/*
 * Puts one lock around each call to the domain service, so the controller's queue and the
 * watchers' signals can share it. Failures are reduced to an empty result, false or silence, and
 * callers get no reason.
 */
#include "files/FilesDomains.hpp"

#include <mutex>

#include "quarro/platform/fileprovider/DomainService.hpp"

namespace quarro::app {

namespace {

namespace fp = platform::fileprovider;

// The lock is held for the whole blocking call, so a signal can wait behind a slow add or removal.
class SystemDomains : public FilesDomains {
 public:
  explicit SystemDomains(fp::DomainService::Settings settings) : service_(std::move(settings)) {}
  std::vector<fp::Domain> domains() override {
    std::lock_guard lock(mutex_);
    return service_.getDomains();
  }
  bool addDomain(const fp::Domain& domain) override {
    std::lock_guard lock(mutex_);
    return service_.addDomain(domain).has_value();
  }
  void removeDomain(const std::string& identifier) override {
    std::lock_guard lock(mutex_);
    (void)service_.removeDomain(identifier);
  }
  void signalWorkingSet(const std::string& identifier) override {
    std::lock_guard lock(mutex_);
    (void)service_.signalWorkingSet(identifier);
  }
  std::optional<std::filesystem::path> userVisibleUrl(const std::string& identifier) override {
    std::lock_guard lock(mutex_);
    auto url = service_.userVisibleUrl(identifier);
    if (!url) return std::nullopt;
    return *url;
  }

 private:
  std::mutex mutex_;  // the service is not made for several threads
  fp::DomainService service_;
};

}  // namespace

std::shared_ptr<FilesDomains> FilesDomains::system() {
  // Created once at first use, so all users of the system service share the same lock. Objects
  // from over() each have their own.
  static auto shared = std::make_shared<SystemDomains>(fp::DomainService::defaultSettings());
  return shared;
}

std::shared_ptr<FilesDomains> FilesDomains::over(fp::DomainService::Settings settings) {
  return std::make_shared<SystemDomains>(std::move(settings));
}

}  // namespace quarro::app
