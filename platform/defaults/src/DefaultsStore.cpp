// The defaults store over nlohmann::json; every change is saved before it becomes visible.
#include "quarro/platform/defaults/DefaultsStore.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "quarro/platform/foundation/AtomicFile.hpp"
#include "quarro/platform/foundation/Base64.hpp"

namespace quarro::platform::defaults {

using json = nlohmann::json;

namespace detail {
// Holds one JSON object of values behind a mutex, mirrored in a file if there is one. The setters
// and remove all go through change, which edits a copy, saves it, swaps it in and then calls the
// key's observers with the mutex released. Readers get a copy of one value from lookup and check
// its type outside the lock. The file is read once, during construction, so an edit made to it
// later by another process is not seen and is lost at the next change.
struct DefaultsState {
  mutable std::mutex mutex;
  json values = json::object();
  std::optional<std::filesystem::path> file;
  std::optional<std::string> loadProblem;
  // Keyed by defaults key, then by registration id, so the observers of a key run in the order
  // they registered. The shared pointer keeps a callback alive when it is cancelled after a change
  // has already collected it.
  std::map<std::string, std::map<std::uint64_t, std::shared_ptr<std::function<void()>>>, std::less<>>
      observers;
  std::uint64_t nextObserver = 1;
};
}  // namespace detail

using State = detail::DefaultsState;

namespace {

// JSON has no type for bytes, so they are stored as an object with this one member holding base64
// text: the bytes 0, 1, 2 become {"data": "AAEC"}.
constexpr std::string_view kDataMember = "data";

std::string base64Encode(const DefaultsStore::Bytes& bytes) {
  return foundation::base64Encode(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
}

std::optional<DefaultsStore::Bytes> base64Decode(std::string_view text) {
  auto decoded = foundation::base64Decode(text);
  if (!decoded) return std::nullopt;
  return DefaultsStore::Bytes(decoded->begin(), decoded->end());
}

// Readers see the old file or the new one, never half.
std::expected<void, DefaultsError> writeAtomically(const std::filesystem::path& path,
                                                   std::string_view content) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec)
    return std::unexpected(DefaultsError{ec, "create " + path.parent_path().string() + ": " + ec.message()});
  // Mode 0600 lets only the owner read and write the file.
  if (auto written = foundation::replaceFileAtomically(path, content, 0600); !written)
    return std::unexpected(DefaultsError{written.error().code, written.error().message});
  return {};
}

// Takes no lock: it runs from the constructor, before another thread can reach the state.
void load(State& state) {
  const auto& path = *state.file;
  std::ifstream in(path, std::ios::binary);
  if (!in) return;  // nothing stored yet
  std::stringstream buffer;
  buffer << in.rdbuf();
  // With exceptions off, a syntax error gives a discarded value. Valid JSON that is not an object,
  // such as [1], is refused as well, because the values are looked up by key.
  auto parsed = json::parse(buffer.str(), nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_discarded() && parsed.is_object()) {
    state.values = std::move(parsed);
    return;
  }
  // Keep the unreadable file for the user instead of overwriting it with the next change.
  auto aside = path;
  // Appends to the file name without a separator, so defaults.json becomes defaults.json.corrupt
  // in the same folder.
  aside += ".corrupt";
  std::error_code ec;
  std::filesystem::rename(path, aside, ec);
  state.loadProblem =
      "unreadable defaults file " + path.string() +
      (ec ? " (could not move it aside: " + ec.message() + ")" : ", moved to " + aside.string());
}

std::optional<json> lookup(const State& state, std::string_view key) {
  std::lock_guard lock(state.mutex);
  auto it = state.values.find(key);
  if (it == state.values.end()) return std::nullopt;
  // The copy is made while the lock is held, so a change on another thread cannot replace the
  // value while the caller inspects it.
  return *it;
}

std::filesystem::path homeDirectory() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  return "/";
}

}  // namespace

DefaultsStore::DefaultsStore() : state_(std::make_shared<State>()) {}

DefaultsStore::DefaultsStore(std::filesystem::path file) : state_(std::make_shared<State>()) {
  state_->file = std::move(file);
  load(*state_);
}

DefaultsStore::DefaultsStore(DefaultsStore&&) noexcept = default;
DefaultsStore& DefaultsStore::operator=(DefaultsStore&&) noexcept = default;
DefaultsStore::~DefaultsStore() = default;

std::filesystem::path DefaultsStore::standardPath() {
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME");
      xdg && *xdg && std::filesystem::path(xdg).is_absolute()) {
    base = xdg;
  } else {
    base = homeDirectory() / ".config";
  }
  return base / "quarro" / "defaults.json";
}

DefaultsStore& DefaultsStore::standard() {
  // Initialised once even if several threads arrive together. The environment is read at that
  // moment, so changing XDG_CONFIG_HOME later does not move the store.
  static DefaultsStore store(standardPath());
  return store;
}

std::optional<bool> DefaultsStore::boolValue(std::string_view key) const {
  auto value = lookup(*state_, key);
  if (!value || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

std::optional<std::int64_t> DefaultsStore::integer(std::string_view key) const {
  auto value = lookup(*state_, key);
  if (!value) return std::nullopt;
  // The parser keeps non-negative numbers as unsigned, while setInteger stores signed ones, so
  // both kinds occur. This test must come first because is_number_integer is also true for
  // unsigned values: 9223372036854775808 would pass it and turn negative in the conversion.
  if (value->is_number_unsigned()) {
    auto u = value->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (!value->is_number_integer()) return std::nullopt;
  return value->get<std::int64_t>();
}

std::optional<std::string> DefaultsStore::string(std::string_view key) const {
  auto value = lookup(*state_, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<DefaultsStore::Bytes> DefaultsStore::data(std::string_view key) const {
  auto value = lookup(*state_, key);
  // Exactly one member is required, so an object that carries anything besides the bytes is not
  // taken for them.
  if (!value || !value->is_object() || value->size() != 1) return std::nullopt;
  auto it = value->find(kDataMember);
  if (it == value->end() || !it->is_string()) return std::nullopt;
  return base64Decode(it->get_ref<const std::string&>());
}

bool DefaultsStore::has(std::string_view key) const {
  return lookup(*state_, key).has_value();
}

namespace {

// Applies one change (a value, or nothing for removal): save first, then publish, then tell observers.
DefaultsStore::Result change(State& state, std::string_view key, std::optional<json> value) {
  std::vector<std::shared_ptr<std::function<void()>>> toCall;
  {
    std::lock_guard lock(state.mutex);
    auto it = state.values.find(key);
    bool present = it != state.values.end();
    if (!value && !present) return {};
    // The library compares signed and unsigned numbers by value, so setting 5 over a 5 parsed from
    // the file counts as equal and neither saves nor notifies.
    if (value && present && *it == *value) return {};

    // Editing a copy means that a failed save can return with the current values untouched.
    json next = state.values;
    if (value) {
      next[std::string(key)] = std::move(*value);
    } else {
      next.erase(std::string(key));
    }
    // The lock is held during the write, so concurrent changes reach the file in the order they
    // take effect, and none is built on values that another is replacing.
    if (state.file) {
      if (auto saved = writeAtomically(*state.file, next.dump(2) + "\n"); !saved) return saved;
    }
    state.values = std::move(next);
    if (auto obs = state.observers.find(key); obs != state.observers.end()) {
      // Only collected here, since a callback that reads the store would deadlock on the mutex. An
      // observer cancelled after this point may still be called once for this change.
      for (auto& [id, callback] : obs->second) toCall.push_back(callback);
    }
  }
  for (auto& callback : toCall) (*callback)();
  return {};
}

}  // namespace

DefaultsStore::Result DefaultsStore::setBool(std::string_view key, bool value) {
  return change(*state_, key, json(value));
}

DefaultsStore::Result DefaultsStore::setInteger(std::string_view key, std::int64_t value) {
  return change(*state_, key, json(value));
}

DefaultsStore::Result DefaultsStore::setString(std::string_view key, std::string_view value) {
  return change(*state_, key, json(std::string(value)));
}

DefaultsStore::Result DefaultsStore::setData(std::string_view key, const Bytes& value) {
  // The library reads a braced pair that starts with a string as an object member, so this builds
  // an object and not an array.
  return change(*state_, key, json{{std::string(kDataMember), base64Encode(value)}});
}

DefaultsStore::Result DefaultsStore::remove(std::string_view key) {
  return change(*state_, key, std::nullopt);
}

Observation DefaultsStore::observe(std::string_view key, std::function<void()> onChange) {
  std::uint64_t id = 0;
  {
    std::lock_guard lock(state_->mutex);
    id = state_->nextObserver++;
    state_->observers[std::string(key)][id] = std::make_shared<std::function<void()>>(std::move(onChange));
  }
  // A weak reference, so an Observation neither keeps the state alive nor touches it once the
  // store is gone.
  std::weak_ptr<State> weak = state_;
  return Observation([weak, key = std::string(key), id] {
    if (auto state = weak.lock()) {
      std::lock_guard lock(state->mutex);
      auto it = state->observers.find(key);
      if (it == state->observers.end()) return;
      it->second.erase(id);
      if (it->second.empty()) state->observers.erase(it);
    }
  });
}

std::optional<std::string> DefaultsStore::loadProblem() const {
  std::lock_guard lock(state_->mutex);
  return state_->loadProblem;
}

// Needs no lock, as the path is set only during construction.
const std::optional<std::filesystem::path>& DefaultsStore::file() const {
  return state_->file;
}

}  // namespace quarro::platform::defaults
