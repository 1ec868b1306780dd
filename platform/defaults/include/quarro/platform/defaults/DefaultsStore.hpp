// The user's defaults store: typed values by key, kept in one JSON file (or only in memory for tests),
// safe to use from any thread; observers of a key hear about every change of its value.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarro/platform/defaults/DefaultsError.hpp"
#include "quarro/platform/defaults/Observation.hpp"

namespace quarro::platform::defaults {

namespace detail {
struct DefaultsState;
}

class DefaultsStore {
 public:
  using Bytes = std::vector<std::uint8_t>;
  using Result = std::expected<void, DefaultsError>;

  // In memory only: nothing is read or written.
  DefaultsStore();
  // Backed by this file: read now, rewritten atomically on every change.
  explicit DefaultsStore(std::filesystem::path file);
  DefaultsStore(DefaultsStore&&) noexcept;
  DefaultsStore& operator=(DefaultsStore&&) noexcept;
  ~DefaultsStore();

  // The store of this user: $XDG_CONFIG_HOME (else ~/.config) / quarro / defaults.json. Made on first use.
  static DefaultsStore& standard();
  static std::filesystem::path standardPath();

  // Each reader answers nothing when the key is absent or holds a value of another type.
  std::optional<bool> boolValue(std::string_view key) const;
  std::optional<std::int64_t> integer(std::string_view key) const;
  std::optional<std::string> string(std::string_view key) const;
  std::optional<Bytes> data(std::string_view key) const;
  bool has(std::string_view key) const;

  // A failed save leaves both the file and the value in memory as they were.
  Result setBool(std::string_view key, bool value);
  Result setInteger(std::string_view key, std::int64_t value);
  Result setString(std::string_view key, std::string_view value);
  Result setData(std::string_view key, const Bytes& value);
  Result remove(std::string_view key);

  // Calls `onChange` after each change of the key's value (not for writes of an equal value), on the
  // thread that made the change, with no lock of the store held.
  [[nodiscard]] Observation observe(std::string_view key, std::function<void()> onChange);

  // Set when the file existed but could not be read; it was moved aside to "<file>.corrupt" and the
  // store started empty.
  std::optional<std::string> loadProblem() const;

  const std::optional<std::filesystem::path>& file() const;

 private:
  std::shared_ptr<detail::DefaultsState> state_;
};

}  // namespace quarro::platform::defaults
