// The file keychain: every operation locks the file (against other processes too), reads all items,
// and a change writes them all to a fresh 0600 file that replaces the old one.
#include "quarro/platform/keychain/FileKeychain.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include <nlohmann/json.hpp>

#include "quarro/platform/foundation/AtomicFile.hpp"
#include "quarro/platform/foundation/Base64.hpp"

namespace quarro::platform::keychain {
namespace {

using json = nlohmann::json;
using Items = std::map<std::pair<std::string, std::string>, Bytes>;

// Takes the error number as an argument so that errno is read at the call, before the string
// building here or a closing descriptor can change it.
KeychainError ioError(std::string_view step, const std::filesystem::path& path, int err) {
  return KeychainError{KeychainStatus::ioFailed,
                       std::string(step) + " " + path.string() + ": " + std::strerror(err)};
}

// Owns one descriptor and closes it once; a negative value means it owns nothing. Assignment is
// deleted, so a held descriptor cannot be overwritten and leaked.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  // The source is left at -1, so its destructor does not close the descriptor that has moved on.
  // lockItems needs this to hand its lock out.
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd& operator=(UniqueFd&&) = delete;
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// JSON strings must be UTF-8, while an item may hold any bytes, so they are stored as Base64: the
// bytes 0, 255, 0 become "AP8A".
std::string base64Encode(const Bytes& bytes) {
  return foundation::base64Encode(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
}

// Yields nullopt for text the decoder rejects, which loadItems reports as decodeFailed.
std::optional<Bytes> base64Decode(std::string_view text) {
  auto decoded = foundation::base64Decode(text);
  if (!decoded) return std::nullopt;
  return Bytes(decoded->begin(), decoded->end());
}

// The folder is made owner-only when we create it; an existing folder is left as the user set it.
std::expected<void, KeychainError> ensureFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) return {};
  // mkdir makes a single level, so the parents come first, with ordinary permissions. The error
  // code is not examined here: if a parent is still missing, the mkdir below fails and reports it.
  if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), ec);
  // EEXIST counts as success because another process may create the folder between the check above
  // and this call.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(ioError("create", folder, errno));
  return {};
}

// Serialises read-modify-write cycles across processes through a lock file beside the keychain file.
std::expected<UniqueFd, KeychainError> lockItems(const std::filesystem::path& file) {
  // The lock file lives in the same folder, so the folder must exist first. As every operation
  // locks, even a read creates both.
  if (auto folder = ensureFolder(file.parent_path()); !folder) return std::unexpected(folder.error());
  // The lock needs a file of its own, "keychain.json.lock" for "keychain.json". Each save replaces
  // the keychain file, so a lock on the old file would not stop a process that opens the new one.
  auto lockPath = file;
  lockPath += ".lock";
  UniqueFd fd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return std::unexpected(ioError("open", lockPath, errno));
  // Waits without a time limit until the current holder lets go; a signal that interrupts the wait
  // just starts it again.
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return std::unexpected(ioError("lock", lockPath, errno));
  }
  // The lock lasts as long as this descriptor stays open, so the caller must keep the returned
  // object until its work is done.
  return fd;
}

// A missing file is an empty keychain, but a malformed one fails as a whole. Skipping bad entries
// would make the next save drop them for good.
std::expected<Items, KeychainError> loadItems(const std::filesystem::path& file) {
  // O_NOFOLLOW makes the open fail with ELOOP when the last part of the path is a symbolic link;
  // links among the parent folders are still followed.
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return Items{};
    if (errno == ELOOP) {
      return std::unexpected(
          KeychainError{KeychainStatus::ioFailed, "refusing the symbolic link at " + file.string()});
    }
    return std::unexpected(ioError("open", file, errno));
  }
  // Asks about the open descriptor, not the path, so the file checked is the very one read below.
  // A directory can be opened read-only and is turned away here.
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(ioError("inspect", file, errno));
  if (!S_ISREG(st.st_mode)) {
    return std::unexpected(KeychainError{KeychainStatus::ioFailed, file.string() + " is not a regular file"});
  }
  std::string text;
  char buffer[8192];
  // One read may return less than the buffer holds, so the loop goes on until a read returns 0. A
  // 20000-byte file could arrive as 8192, 8192 and 3616 bytes.
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ioError("read", file, errno));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }

  auto unreadable = [&] {
    return std::unexpected(
        KeychainError{KeychainStatus::decodeFailed, "unreadable keychain file " + file.string()});
  };
  // With exceptions off, a syntax error gives a discarded value instead of a throw. An empty file
  // ends here too, since empty text is not valid JSON.
  auto doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) return unreadable();
  auto list = doc.find("items");
  if (list == doc.end() || !list->is_array()) return unreadable();
  Items items;
  for (const auto& item : *list) {
    if (!item.is_object()) return unreadable();
    auto service = item.find("service");
    auto account = item.find("account");
    auto data = item.find("data");
    if (service == item.end() || account == item.end() || data == item.end() || !service->is_string() ||
        !account->is_string() || !data->is_string()) {
      return unreadable();
    }
    auto bytes = base64Decode(data->get_ref<const std::string&>());
    if (!bytes) return unreadable();
    // If the file lists the same service and account twice, the later entry wins.
    items[{service->get<std::string>(), account->get<std::string>()}] = std::move(*bytes);
  }
  return items;
}

// Writes the complete set, so `items` must come from loadItems under the same lock; anything
// absent from the map is gone from the file afterwards.
std::expected<void, KeychainError> saveItems(const std::filesystem::path& file, const Items& items) {
  json list = json::array();
  for (const auto& [key, data] : items) {
    // A braced list of pairs that start with a string becomes a JSON object, so item ("s", "a")
    // holding the byte 1 gives service "s", account "a" and data "AQ==".
    list.push_back({{"service", key.first}, {"account", key.second}, {"data", base64Encode(data)}});
  }
  const std::string text = json{{"version", 1}, {"items", std::move(list)}}.dump() + "\n";

  // The mode is passed on each save, so a file whose permissions were widened is 0600 again after
  // the next change.
  if (auto written = foundation::replaceFileAtomically(file, text, 0600); !written)
    return std::unexpected(KeychainError{KeychainStatus::ioFailed, written.error().message});
  return {};
}

std::filesystem::path homeDirectory() {
  // An empty HOME is treated like an unset one; either way the path built from the result stays
  // absolute.
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  return "/";
}

KeychainError notFound() {
  return KeychainError{KeychainStatus::itemNotFound, "no such item"};
}

// Reads the item file under the cross-process lock and hands the items to `use`.
template <class Use>
auto withLockedItems(const std::filesystem::path& file, Use&& use) -> decltype(use(std::declval<Items&>())) {
  // Declared before the items and held to the end of the function, so the lock also covers any
  // saveItems call made inside `use`.
  auto lock = lockItems(file);
  if (!lock) return std::unexpected(lock.error());
  auto items = loadItems(file);
  if (!items) return std::unexpected(items.error());
  // `use` gets a private copy of the file's content. A change to it reaches the disk only if `use`
  // calls saveItems.
  return use(*items);
}

}  // namespace

// Touches no file: folder, lock file and keychain file appear when operations need them.
FileKeychain::FileKeychain(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path FileKeychain::standardPath() {
  std::filesystem::path base;
  // A relative XDG_DATA_HOME is ignored, as it would make the location depend on the working
  // directory. "/data" gives /data/quarro/keychain.json, while "data" falls back to .local/share
  // under the home directory.
  if (const char* xdg = std::getenv("XDG_DATA_HOME");
      xdg && *xdg && std::filesystem::path(xdg).is_absolute()) {
    base = xdg;
  } else {
    base = homeDirectory() / ".local" / "share";
  }
  return base / "quarro" / "keychain.json";
}

std::expected<void, KeychainError> FileKeychain::add(std::string_view service, std::string_view account,
                                                     const Bytes& data) {
  // Orders the threads that share this object; the file lock taken next handles other objects and
  // processes. All four operations take the two in this order.
  std::lock_guard guard(mutex_);
  return withLockedItems(file_, [&](Items& items) -> std::expected<void, KeychainError> {
    // try_emplace leaves an existing item as it is, and returning here skips the save, so a
    // duplicate does not rewrite the file.
    if (!items.try_emplace({std::string(service), std::string(account)}, data).second) {
      return std::unexpected(KeychainError{KeychainStatus::duplicateItem, "the item already exists"});
    }
    return saveItems(file_, items);
  });
}

std::expected<void, KeychainError> FileKeychain::update(std::string_view service, std::string_view account,
                                                        const Bytes& data) {
  std::lock_guard guard(mutex_);
  return withLockedItems(file_, [&](Items& items) -> std::expected<void, KeychainError> {
    auto it = items.find({std::string(service), std::string(account)});
    if (it == items.end()) return std::unexpected(notFound());
    it->second = data;
    return saveItems(file_, items);
  });
}

std::expected<Bytes, KeychainError> FileKeychain::read(std::string_view service, std::string_view account) {
  std::lock_guard guard(mutex_);
  return withLockedItems(file_, [&](Items& items) -> std::expected<Bytes, KeychainError> {
    auto it = items.find({std::string(service), std::string(account)});
    if (it == items.end()) return std::unexpected(notFound());
    // Moving the bytes out is fine because the map is this call's own copy and is not saved
    // afterwards.
    return std::move(it->second);
  });
}

std::expected<void, KeychainError> FileKeychain::remove(std::string_view service, std::string_view account) {
  std::lock_guard guard(mutex_);
  return withLockedItems(file_, [&](Items& items) -> std::expected<void, KeychainError> {
    // erase returns how many entries went, 0 or 1; with 0 there is nothing to save.
    if (items.erase({std::string(service), std::string(account)}) == 0) return std::unexpected(notFound());
    return saveItems(file_, items);
  });
}

}  // namespace quarro::platform::keychain
