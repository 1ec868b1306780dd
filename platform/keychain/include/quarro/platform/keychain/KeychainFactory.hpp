// Picks the keychain backend of this machine: the Secret Service when one answers on the user's existing
// session bus, otherwise the owner-only file.
#pragma once

#include <chrono>
#include <memory>

#include "quarro/platform/keychain/KeychainStore.hpp"

namespace quarro::platform::keychain {

// True when a Secret Service answers a ping on the session bus within `timeout`. Never starts a bus and
// never waits longer than `timeout` (plus scheduling); without a session bus it answers false at once.
bool secretServiceAnswers(std::chrono::milliseconds timeout);

std::shared_ptr<KeychainStore> makeKeychain(std::chrono::milliseconds probeTimeout = std::chrono::seconds(2));

}  // namespace quarro::platform::keychain
