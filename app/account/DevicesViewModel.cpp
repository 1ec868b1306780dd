#include "account/DevicesViewModel.hpp"
#include "account/AccountEndpoints.hpp"

#include <algorithm>

namespace quarro::app {

DevicesViewModel::DevicesViewModel(AccountServices services) : services_(std::move(services)) {}

bool DevicesViewModel::isRevoking(const std::string& id) const {
  const auto& ids = *revokingIds;
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

platform::dispatch::Async<void> DevicesViewModel::load(std::shared_ptr<AccountSession> auth) {
  if (sessions->empty()) listing = Listing::loading();
  auto client = services_.clients.client(auth);
  auto list = co_await account_api::sessions(client);
  error = std::nullopt;
  if (list) {
    sessions = std::move(*list);
    listing = Listing::loaded({});
  } else {
    listing = Listing::failed("Couldn't load devices.");
  }
}

platform::dispatch::Async<void> DevicesViewModel::revoke(std::string id,
                                                         std::shared_ptr<AccountSession> auth) {
  auto busy = *revokingIds;
  busy.push_back(id);
  revokingIds = std::move(busy);
  auto client = services_.clients.client(auth);
  auto done = co_await account_api::revokeSession(client, id);
  if (done) {
    auto rest = *sessions;
    std::erase_if(rest, [&](const DeviceSession& s) { return s.id == id; });
    sessions = std::move(rest);
  } else {
    error = std::string("Couldn't sign out that device. Try again.");
  }
  // Only this request's mark goes: another sign-out still running keeps its row busy.
  auto still = *revokingIds;
  if (auto it = std::find(still.begin(), still.end(), id); it != still.end()) still.erase(it);
  revokingIds = std::move(still);
}

platform::dispatch::Async<void> DevicesViewModel::signOutAll(std::shared_ptr<AccountSession> auth) {
  // Spawned without the model's lifetime: this computer's session ends with the others whether or not the
  // screen is still there, so the guard is read by hand before the model is touched.
  const platform::dispatch::LifetimeGuard alive = life_;
  signingOutAll = true;
  auto client = services_.clients.client(auth);
  auto done = co_await account_api::signOutAll(client);
  if (done) auth->signOut(true);
  if (!alive.alive()) co_return;
  if (!done) error = std::string("Couldn't sign out everywhere. Try again.");
  signingOutAll = false;
}

}  // namespace quarro::app
