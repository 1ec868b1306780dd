// What a component's body sees while it builds: its view-local state, the environment and time.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <string>

#include "quarro/platform/dispatch/Clock.hpp"
#include "quarro/platform/ui/Binding.hpp"
#include "quarro/platform/ui/Environment.hpp"

namespace quarro::platform::ui {

class BuildContext {
 public:
  virtual ~BuildContext() = default;

  // View-local state: the n-th call in a body gets the n-th slot, kept while the view stays (by its type and
  // place among siblings of its type, or by `.id(...)`). A slot that held another type starts afresh.
  template <class T>
  Binding<T> state(T initial) {
    auto slot = stateSlot([initial] { return std::any(initial); });
    if (slot->type() != typeid(T)) *slot = initial;
    auto invalidate = invalidator();
    return Binding<T>([slot] { return std::any_cast<T>(*slot); },
                      [slot, invalidate](T v) {
                        *slot = std::move(v);
                        invalidate();
                      });
  }
  virtual const Environment& environment() const = 0;
  virtual dispatch::Clock& clock() = 0;
  // Opens an address through the window's handler (the default browser in the app).
  virtual void openURL(const std::string& url) = 0;

 protected:
  virtual std::shared_ptr<std::any> stateSlot(std::function<std::any()> initial) = 0;
  virtual std::function<void()> invalidator() = 0;
};

}  // namespace quarro::platform::ui
