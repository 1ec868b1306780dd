// A preference in the user's defaults store as a model views observe: reading it during a build ties the view
// to it, and every change of the stored value (from this view, another window, a model or another thread)
// builds those views again on the main executor. For bool, std::int64_t and std::string values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "quarro/platform/defaults/DefaultsStore.hpp"
#include "quarro/platform/dispatch/Lifetime.hpp"
#include "quarro/platform/ui/Binding.hpp"
#include "quarro/platform/ui/ObservableObject.hpp"

namespace quarro::platform::ui {

template <class T>
class StoredPreference final : public ObservableObject {
 public:
  // `store` must outlive the preference; changes are announced on `main`.
  StoredPreference(defaults::DefaultsStore& store, std::string key, T fallback,
                   boost::asio::any_io_executor main);
  ~StoredPreference() override;

  // The stored value, or the fallback when the key is absent or holds another type.
  T get() const;
  // A failed save changes nothing (and tells nobody).
  defaults::DefaultsStore::Result set(const T& value);
  // A binding for controls (a toggle, a picker); the preference must outlive it.
  Binding<T> binding();
  const std::string& key() const { return key_; }

 private:
  defaults::DefaultsStore& store_;
  std::string key_;
  T fallback_;
  dispatch::Lifetime life_;
  defaults::Observation observation_;
};

extern template class StoredPreference<bool>;
extern template class StoredPreference<std::int64_t>;
extern template class StoredPreference<std::string>;

}  // namespace quarro::platform::ui
