// Change notification for models and the per-thread record of which models a build read.
#include "quarro/platform/ui/ObservableObject.hpp"

#include <algorithm>

namespace quarro::platform::ui {

namespace {
thread_local ObservationScope* currentScope = nullptr;
}  // namespace

// The caller holds the only strong reference, so dropping the returned token ends the
// subscription. Expired entries are swept here, on the next subscribe.
std::shared_ptr<ObservableObject::Listener> ObservableObject::subscribe(Listener listener) {
  std::erase_if(listeners_, [](auto& w) { return w.expired(); });
  auto token = std::make_shared<Listener>(std::move(listener));
  listeners_.push_back(token);
  return token;
}

void ObservableObject::objectWillChange() {
  // Iterating a copy lets a listener subscribe during the call. One released midway fails to lock
  // and is skipped.
  auto copy = listeners_;
  for (auto& weak : copy)
    if (auto l = weak.lock()) (*l)();
}

void ObservableObject::noteAccess() const {
  if (currentScope) currentScope->record(this);
}

// Scopes nest by remembering the previous one, so they must end in reverse order on the same
// thread.
ObservationScope::ObservationScope() : previous_(currentScope) {
  currentScope = this;
}
ObservationScope::~ObservationScope() {
  currentScope = previous_;
}
ObservationScope* ObservationScope::current() {
  return currentScope;
}
void ObservationScope::record(const ObservableObject* object) {
  if (std::find(objects_.begin(), objects_.end(), object) == objects_.end()) objects_.push_back(object);
}

}  // namespace quarro::platform::ui
