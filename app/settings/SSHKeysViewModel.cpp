/*
 * Holds the key list and the form's state and runs the three requests that change them. Each
 * operation sets its busy mark, awaits one endpoint, and writes the outcome into published fields
 * that the card reads. A successful add fetches the list again, while a successful removal edits
 * the list already held. Add and remove share one error field, so starting either clears the
 * other's message.
 */
#include "settings/SSHKeysViewModel.hpp"
#include "settings/SSHKeyEndpoints.hpp"

#include <algorithm>

namespace quarro::app {

SSHKeysViewModel::SSHKeysViewModel(AccountServices services) : services_(std::move(services)) {}

std::string SSHKeysViewModel::trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t\n\r\v\f";
  auto first = text.find_first_not_of(blanks);
  // Text of nothing but blanks has no first character to keep, so it ends here as an empty string.
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(blanks);
  // Both positions are inclusive, hence the 1: for "  ab\n" first is 2 and last is 3, which gives
  // length 2.
  return std::string(text.substr(first, last - first + 1));
}

bool SSHKeysViewModel::canAdd() const {
  return !*adding && !trimmed(*publicKey).empty();
}

bool SSHKeysViewModel::isRemoving(const std::string& id) const {
  const auto& ids = *removingIds;
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

platform::dispatch::Async<void> SSHKeysViewModel::load(std::shared_ptr<AccountSession> auth) {
  // Only an empty list shows as loading. A reload with keys on screen leaves them and the listing
  // state alone until the reply.
  if (keys->empty()) listing = Listing::loading();
  auto client = services_.clients.client(auth);
  auto list = co_await ssh_key_api::sshKeys(client);
  if (list) {
    keys = std::move(*list);
    listing = Listing::loaded({});
  } else {
    // Unknown is not empty: an empty list would invite adding a key that is already there.
    listing = Listing::failed(loadFailure);
  }
}

platform::dispatch::Async<void> SSHKeysViewModel::add(std::shared_ptr<AccountSession> auth) {
  auto key = trimmed(*publicKey);
  if (key.empty()) co_return;
  error = std::nullopt;
  if (key.find("-----BEGIN") != std::string::npos) {
    // A private key stays neither sent nor on screen.
    publicKey = std::string();
    error = std::string(privateKeyError);
    co_return;
  }
  adding = true;
  auto client = services_.clients.client(auth);
  auto done = co_await ssh_key_api::addSshKey(client, trimmed(*label), key);
  // The form is emptied only on success, so a failed attempt keeps what was typed. The reload is
  // awaited before `adding` falls, which keeps the form busy until the new list is in.
  if (done) {
    label = std::string();
    publicKey = std::string();
    co_await load(auth);
  } else if (auto* rejected = done.error().orchestrator<OrchestratorError::Rejected>()) {
    error = rejected->message;
  } else {
    error = std::string(addError);
  }
  adding = false;
}

platform::dispatch::Async<void> SSHKeysViewModel::remove(std::string id,
                                                         std::shared_ptr<AccountSession> auth) {
  error = std::nullopt;
  // The list is copied, changed and assigned back whole, so the change goes through the published
  // field.
  auto busy = *removingIds;
  busy.push_back(id);
  removingIds = std::move(busy);
  auto client = services_.clients.client(auth);
  auto done = co_await ssh_key_api::deleteSshKey(client, id);
  if (done) {
    // The keys are read after the await, so a list that was reloaded in the meantime is the one
    // edited.
    auto rest = *keys;
    std::erase_if(rest, [&](const SSHKey& k) { return k.id == id; });
    keys = std::move(rest);
  } else {
    error = std::string(removeError);
  }
  auto still = *removingIds;
  // Only one entry is taken out. If two removals of one id overlap, the id is listed twice and the
  // row stays busy until both have ended.
  if (auto it = std::find(still.begin(), still.end(), id); it != still.end()) still.erase(it);
  removingIds = std::move(still);
}

}  // namespace quarro::app
