// A two-way reference to a value owned elsewhere: a getter and a setter, and bindings derived from them.
#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace quarro::platform::ui {

template <class T>
class Binding {
 public:
  Binding() : Binding(constant(T{})) {}
  Binding(std::function<T()> get, std::function<void(T)> set) : get_(std::move(get)), set_(std::move(set)) {}

  static Binding constant(T value) {
    return Binding([value] { return value; }, [](T) {});
  }
  // A binding over a value the caller keeps alive.
  static Binding to(T& storage) {
    return Binding([&storage] { return storage; }, [&storage](T v) { storage = std::move(v); });
  }

  T get() const { return get_(); }
  void set(T value) const { set_(std::move(value)); }

  // A binding to a part or a transform of this one.
  template <class U>
  Binding<U> map(std::function<U(const T&)> to, std::function<T(const T&, U)> from) const {
    auto self = *this;
    return Binding<U>([self, to] { return to(self.get()); },
                      [self, from](U u) { self.set(from(self.get(), std::move(u))); });
  }

 private:
  std::function<T()> get_;
  std::function<void(T)> set_;
};

}  // namespace quarro::platform::ui
