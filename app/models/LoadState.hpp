// What a model shows of something it loads: not asked for yet, on its way, there, or failed with the model's
// own error (a sentence, or a small variant when the page tells failures apart). Every model keeps its loads
// in this one shape, so every page reads them the same way.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace quarro::app {

template <class T, class E = std::string>
class LoadState {
 public:
  struct NotLoaded {
    bool operator==(const NotLoaded&) const = default;
  };
  struct Loading {
    bool operator==(const Loading&) const = default;
  };
  struct Loaded {
    T value;
    bool operator==(const Loaded&) const = default;
  };
  struct Failed {
    E error;
    bool operator==(const Failed&) const = default;
  };

  LoadState() = default;
  LoadState(NotLoaded s) : state_(std::move(s)) {}
  LoadState(Loading s) : state_(std::move(s)) {}
  LoadState(Loaded s) : state_(std::move(s)) {}
  LoadState(Failed s) : state_(std::move(s)) {}

  static LoadState loading() { return Loading{}; }
  static LoadState loaded(T value) { return Loaded{std::move(value)}; }
  static LoadState failed(E error) { return Failed{std::move(error)}; }

  bool isNotLoaded() const { return std::holds_alternative<NotLoaded>(state_); }
  bool isLoading() const { return std::holds_alternative<Loading>(state_); }
  bool isLoaded() const { return std::holds_alternative<Loaded>(state_); }
  bool isFailed() const { return std::holds_alternative<Failed>(state_); }

  // The loaded value, or null in every other state.
  const T* value() const {
    auto* loaded = std::get_if<Loaded>(&state_);
    return loaded ? &loaded->value : nullptr;
  }
  // The failure, or null in every other state.
  const E* error() const {
    auto* failed = std::get_if<Failed>(&state_);
    return failed ? &failed->error : nullptr;
  }

  // The failure as a copy, for a page that shows an optional message; none in every other state.
  std::optional<E> failure() const {
    auto* e = error();
    return e ? std::optional<E>(*e) : std::nullopt;
  }

  // When the value or the failure is a variant of kinds: the one of kind C, or null.
  template <class C>
  const C* valueAs() const {
    auto* v = value();
    return v ? std::get_if<C>(v) : nullptr;
  }
  template <class C>
  const C* errorAs() const {
    auto* e = error();
    return e ? std::get_if<C>(e) : nullptr;
  }

  bool operator==(const LoadState&) const = default;

 private:
  std::variant<NotLoaded, Loading, Loaded, Failed> state_;
};

}  // namespace quarro::app
