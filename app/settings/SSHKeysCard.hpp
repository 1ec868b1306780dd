// The "SSH keys" card: the keys registered with the account, the form that adds a pasted public key, and
// at its end the terminal tail. It reads the page's key model and hands every action back to the page.
#pragma once

#include <functional>
#include <string>

#include "quarro/platform/ui/View.hpp"
#include "settings/SSHKeysViewModel.hpp"

namespace quarro::app {

struct SSHKeysCard {
  SSHKeysViewModel* model = nullptr;
  std::function<void(const std::string& id)> onRemove;
  std::function<void()> onAdd;
  platform::ui::View tail;

  // The children of the card, in order (the page puts them in a card 12 apart).
  std::vector<platform::ui::View> content() const;
};

}  // namespace quarro::app
