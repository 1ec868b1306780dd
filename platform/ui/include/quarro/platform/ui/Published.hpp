// A field of an ObservableObject: reading it registers the reader, writing it notifies.
#pragma once

#include <utility>

#include "quarro/platform/ui/Binding.hpp"
#include "quarro/platform/ui/ObservableObject.hpp"

namespace quarro::platform::ui {

template <class T>
class Published {
 public:
  Published(ObservableObject& owner, T initial = T{}) : owner_(&owner), value_(std::move(initial)) {}

  const T& get() const {
    owner_->noteAccess();
    return value_;
  }
  const T& operator*() const { return get(); }
  const T* operator->() const { return &get(); }

  void set(T value) {
    owner_->objectWillChange();
    value_ = std::move(value);
  }
  Published& operator=(T value) {
    set(std::move(value));
    return *this;
  }

  // Changes the value where it is, for a large value of which a change touches a small part.
  template <class F>
  void modify(F change) {
    owner_->objectWillChange();
    change(value_);
  }

  // A binding to this field; the owner must outlive it.
  Binding<T> binding() {
    return Binding<T>([this] { return get(); }, [this](T v) { set(std::move(v)); });
  }

 private:
  ObservableObject* owner_;
  T value_;
};

}  // namespace quarro::platform::ui
