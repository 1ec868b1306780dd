// A service a model is given, held by reference: it always names one, so a model cannot be built without
// it. Services structs default each one to the app's own and tests hand in theirs.
#pragma once

namespace quarro::app {

template <class T>
class ServiceRef {
 public:
  // Implicit, so `.clock = testClock` reads like the member it replaces.
  ServiceRef(T& service) noexcept : service_(&service) {}  // NOLINT(google-explicit-constructor)

  T& operator*() const noexcept { return *service_; }
  T* operator->() const noexcept { return service_; }
  T* get() const noexcept { return service_; }

 private:
  T* service_;
};

}  // namespace quarro::app
