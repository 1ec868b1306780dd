// Where everything of one domain lives on this computer. Every lock, socket, cache and state folder is
// named by the name hash of the domain identifier, so two identifiers never share one.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quarro::platform::fileprovider {

struct DomainRoots {
  std::filesystem::path home;         // $HOME: the mount lives in home/Quarro
  std::filesystem::path dataRoot;     // the extension's container: $XDG_DATA_HOME/quarro/files
  std::filesystem::path cacheRoot;    // $XDG_CACHE_HOME/quarro/files
  std::filesystem::path runtimeRoot;  // $XDG_RUNTIME_DIR/quarro-files, else /tmp/quarro-files-<uid>

  static DomainRoots fromEnvironment();
};

class DomainLayout {
 public:
  DomainLayout(DomainRoots roots, std::string_view domainIdentifier);

  const std::string& key() const { return key_; }
  const DomainRoots& roots() const { return roots_; }
  std::filesystem::path registryFile() const;          // the domain's entry, 0600
  std::filesystem::path hostStateFolder() const;       // staging files, files kept after a failed upload, log
  std::filesystem::path extensionStateFolder() const;  // the extension's snapshots, feed token and sets
  std::filesystem::path cacheFolder() const;  // downloaded contents and the extension's temporary files
  std::filesystem::path lockFile() const;
  std::filesystem::path socketFile() const;
  static std::filesystem::path registryFolder(const DomainRoots& roots);
  static std::filesystem::path mountParent(const DomainRoots& roots);
  // home/Quarro/<name>: a "/" or NUL becomes "_", and a name that is empty, "." or ".." becomes "Workspace".
  static std::filesystem::path mountPoint(const DomainRoots& roots, std::string_view displayName);

 private:
  DomainRoots roots_;
  std::string key_;
};

// Creates every missing folder of `dir` with 0700; existing folders keep their mode.
bool createPrivateFolders(const std::filesystem::path& dir);
// Creates `dir` 0700 when missing and checks that it is a real folder of this user that no one else can
// enter; the runtime folder of sockets and locks must be.
std::expected<void, std::string> ensurePrivateFolder(const std::filesystem::path& dir);
// Writes `bytes` into `file` through a 0600 temporary file beside it, replaced in one step.
bool writeFileAtomically(const std::filesystem::path& file, std::string_view bytes);
// The whole file, or nothing when it cannot be read.
std::expected<std::string, int> readWholeFile(const std::filesystem::path& file);

}  // namespace quarro::platform::fileprovider
