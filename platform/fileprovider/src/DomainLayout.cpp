// Per-domain folders and files, keyed by the name hash of the domain identifier, and the owner-only file
// helpers the host and the app share.
#include "quarro/platform/fileprovider/DomainLayout.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "quarro/platform/fileprovider/NameHash.hpp"
#include "quarro/platform/foundation/AtomicFile.hpp"

namespace quarro::platform::fileprovider {

namespace fs = std::filesystem;

namespace {

// Unset, empty and relative values all come back as an empty path, which the caller replaces with
// its default. A relative one would change meaning with the working directory.
fs::path envPath(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return {};
  fs::path p(value);
  return p.is_absolute() ? p : fs::path{};
}

fs::path appSupport(const DomainRoots& roots) {
  return roots.dataRoot / "Library" / "Application Support" / "Quarro";
}

}  // namespace

DomainRoots DomainRoots::fromEnvironment() {
  DomainRoots r;
  r.home = envPath("HOME");
  fs::path data = envPath("XDG_DATA_HOME");
  if (data.empty()) data = r.home / ".local" / "share";
  r.dataRoot = data / "quarro" / "files";
  fs::path cache = envPath("XDG_CACHE_HOME");
  if (cache.empty()) cache = r.home / ".cache";
  r.cacheRoot = cache / "quarro" / "files";
  const fs::path runtime = envPath("XDG_RUNTIME_DIR");
  // Without a runtime folder the user id goes into the name, since /tmp is shared: user 1000 gets
  // /tmp/quarro-files-1000. DomainService::startHost tells the two forms apart by the last path
  // component.
  r.runtimeRoot = runtime.empty() ? fs::path("/tmp") / ("quarro-files-" + std::to_string(::geteuid()))
                                  : runtime / "quarro-files";
  return r;
}

// The key is 16 hex digits whatever the identifier holds, so slashes or great length in an
// identifier do not reach the file names below.
DomainLayout::DomainLayout(DomainRoots roots, std::string_view domainIdentifier)
    : roots_(std::move(roots)), key_(nameHashHex(domainIdentifier)) {}

fs::path DomainLayout::registryFolder(const DomainRoots& roots) {
  return appSupport(roots) / "files-registry";
}
fs::path DomainLayout::registryFile() const {
  return registryFolder(roots_) / (key_ + ".json");
}
fs::path DomainLayout::hostStateFolder() const {
  return appSupport(roots_) / "files-host" / key_;
}
fs::path DomainLayout::extensionStateFolder() const {
  return appSupport(roots_) / "files-snapshots" / key_;
}
fs::path DomainLayout::cacheFolder() const {
  return roots_.cacheRoot / key_;
}
fs::path DomainLayout::lockFile() const {
  return roots_.runtimeRoot / (key_ + ".lock");
}
fs::path DomainLayout::socketFile() const {
  return roots_.runtimeRoot / (key_ + ".sock");
}
fs::path DomainLayout::mountParent(const DomainRoots& roots) {
  return roots.home / "Quarro";
}

// Turns a display name into a single path component: "a/b" becomes "a_b", and names that would
// mean the parent folder itself or the one above it become "Workspace".
fs::path DomainLayout::mountPoint(const DomainRoots& roots, std::string_view displayName) {
  std::string name(displayName);
  for (char& c : name) {
    if (c == '/' || c == '\0') c = '_';
  }
  if (name.empty() || name == "." || name == "..") name = "Workspace";
  return mountParent(roots) / name;
}

// Works from the top down by creating the parent first. Folders that already exist keep their
// mode; the ones made here get 0700. The comparison with parent_path ends the recursion at the
// root, which is its own parent.
bool createPrivateFolders(const fs::path& dir) {
  if (dir.empty()) return true;
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return true;
  if (dir.has_parent_path() && dir.parent_path() != dir && !createPrivateFolders(dir.parent_path()))
    return false;
  // Another process may have made the folder since the check above; that counts as success as long
  // as it is a folder.
  if (::mkdir(dir.c_str(), 0700) != 0) return errno == EEXIST && fs::is_directory(dir, ec);
  ::chmod(dir.c_str(), 0700);
  return true;
}

std::expected<void, std::string> ensurePrivateFolder(const fs::path& dir) {
  if (!createPrivateFolders(dir)) return std::unexpected("cannot create " + dir.string());
  struct stat st {};
  // lstat does not follow links, so a symbolic link to a folder passes createPrivateFolders but is
  // refused here as not a folder.
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected("cannot inspect " + dir.string());
  if (!S_ISDIR(st.st_mode)) return std::unexpected(dir.string() + " is not a folder");
  if (st.st_uid != ::geteuid()) return std::unexpected(dir.string() + " belongs to another user");
  // Any permission bit for group or others is enough to refuse: 0750 leaves 050 and fails, 0700
  // leaves 0 and passes.
  if ((st.st_mode & 077) != 0) return std::unexpected(dir.string() + " is open to other users");
  return {};
}

// The parent folders are made on demand, so callers can write a domain's first file without
// preparing anything.
bool writeFileAtomically(const fs::path& file, std::string_view bytes) {
  if (!createPrivateFolders(file.parent_path())) return false;
  return foundation::replaceFileAtomically(file, bytes, 0600).has_value();
}

std::expected<std::string, int> readWholeFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected(errno ? errno : ENOENT);
  std::stringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::unexpected(EIO);
  // An empty file gives an empty string, not an error.
  return bytes.str();
}

}  // namespace quarro::platform::fileprovider
