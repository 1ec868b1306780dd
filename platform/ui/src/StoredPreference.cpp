// The store calls its observers on the thread that made the change; the views hear of it on the main
// executor, and not at all once the preference is gone.
#include "quarro/platform/ui/StoredPreference.hpp"

#include <boost/asio/post.hpp>

namespace quarro::platform::ui {

namespace {

template <class T>
std::optional<T> read(const defaults::DefaultsStore& store, const std::string& key);
template <>
std::optional<bool> read(const defaults::DefaultsStore& store, const std::string& key) {
  return store.boolValue(key);
}
template <>
std::optional<std::int64_t> read(const defaults::DefaultsStore& store, const std::string& key) {
  return store.integer(key);
}
template <>
std::optional<std::string> read(const defaults::DefaultsStore& store, const std::string& key) {
  return store.string(key);
}

defaults::DefaultsStore::Result write(defaults::DefaultsStore& store, const std::string& key, bool value) {
  return store.setBool(key, value);
}
defaults::DefaultsStore::Result write(defaults::DefaultsStore& store, const std::string& key,
                                      std::int64_t value) {
  return store.setInteger(key, value);
}
defaults::DefaultsStore::Result write(defaults::DefaultsStore& store, const std::string& key,
                                      const std::string& value) {
  return store.setString(key, value);
}

}  // namespace

template <class T>
StoredPreference<T>::StoredPreference(defaults::DefaultsStore& store, std::string key, T fallback,
                                      boost::asio::any_io_executor main)
    : store_(store), key_(std::move(key)), fallback_(std::move(fallback)) {
  // A change heard on another thread is announced on `main`, and not at all once the preference is gone.
  observation_ = store_.observe(key_, [this, main = dispatch::guardedExecutor(main, life_)] {
    boost::asio::post(main, [this] { objectWillChange(); });
  });
}

template <class T>
StoredPreference<T>::~StoredPreference() {
  life_.end();
}

template <class T>
T StoredPreference<T>::get() const {
  noteAccess();
  return read<T>(store_, key_).value_or(fallback_);
}

template <class T>
defaults::DefaultsStore::Result StoredPreference<T>::set(const T& value) {
  return write(store_, key_, value);
}

template <class T>
Binding<T> StoredPreference<T>::binding() {
  return Binding<T>([this] { return get(); }, [this](T v) { (void)set(v); });
}

template class StoredPreference<bool>;
template class StoredPreference<std::int64_t>;
template class StoredPreference<std::string>;

}  // namespace quarro::platform::ui
