// What the user wrote and the host did not take: kept under unsent/, once per staging file, and found again
// after the host died with files open.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>

#include "DomainReplica.hpp"
#include "HostLog.hpp"
#include "ReplicaPaths.hpp"
#include "quarro/platform/fileprovider/DomainLayout.hpp"

namespace quarro::platform::fileprovider {

namespace fs = std::filesystem;

namespace {

constexpr const char* kRecordAttribute = "user.quarro.path";
// The record beside the staging file, where its file system keeps no attributes (and as earlier hosts left
// it).
constexpr const char* kRecordSuffix = ".path";

// The item a staging file was written for, as its record names it; none when it has no record.
std::optional<std::string> recordedPath(const fs::path& file) {
  for (ssize_t size = ::getxattr(file.c_str(), kRecordAttribute, nullptr, 0); size >= 0;
       size = ::getxattr(file.c_str(), kRecordAttribute, nullptr, 0)) {
    std::string path(static_cast<std::size_t>(size), '\0');
    const ssize_t n = ::getxattr(file.c_str(), kRecordAttribute, path.data(), path.size());
    if (n >= 0) {
      path.resize(static_cast<std::size_t>(n));
      return path;
    }
    if (errno != ERANGE) break;  // ERANGE: it was set again, longer, meanwhile
  }
  const fs::path record = file.string() + kRecordSuffix;
  std::error_code ec;
  if (!fs::exists(record, ec)) return std::nullopt;
  return readWholeFile(record).value_or(std::string());
}

// A free name under `folder` for a kept copy of `name`, within the 255 bytes a name may have.
fs::path keptName(const fs::path& folder, const std::string& name) {
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&now, &tm);
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
  const std::string shortName = name.substr(0, 200);
  fs::path kept = folder / (std::string(stamp) + "-" + shortName);
  std::error_code ec;
  for (int i = 2; fs::exists(kept, ec); ++i) kept = folder / fmt::format("{}-{}-{}", stamp, i, shortName);
  return kept;
}

bool sameFile(const fs::path& a, int fd) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::fstat(fd, &sb) == 0 && sa.st_ino == sb.st_ino &&
         sa.st_dev == sb.st_dev;
}

}  // namespace

void DomainReplica::markDirtyLocked(OpenFile& file) {
  if (file.recorded || file.removed || file.staging.empty()) return;
  // An attribute of the staging file costs no file of its own, which thousands of small new files would
  // each make and remove.
  const int set = file.fd >= 0 ? ::fsetxattr(file.fd, kRecordAttribute, file.path.data(), file.path.size(), 0)
                               : ::setxattr(file.staging.c_str(), kRecordAttribute, file.path.data(),
                                            file.path.size(), 0);
  if (set == 0) {
    file.recorded = true;
    file.recordedAside = false;
    return;
  }
  const fs::path record = file.staging.string() + kRecordSuffix;
  const int fd = ::open(record.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const bool whole =
      ::write(fd, file.path.data(), file.path.size()) == static_cast<ssize_t>(file.path.size());
  ::close(fd);
  file.recorded = whole;
  file.recordedAside = whole;
}

void DomainReplica::forgetRecordLocked(OpenFile& file) {
  if (!file.recorded) return;
  file.recorded = false;
  if (file.recordedAside) {
    ::unlink((file.staging.string() + kRecordSuffix).c_str());
  } else if (file.fd >= 0) {
    ::fremovexattr(file.fd, kRecordAttribute);
  } else {
    ::removexattr(file.staging.c_str(), kRecordAttribute);
  }
  file.recordedAside = false;
}

DomainReplica::Errno DomainReplica::keepUnsent(OpenFile& file) {
  // The kept copy is a second name of the staging file, so it already holds every later write too.
  if (!file.keptAs.empty() && sameFile(file.keptAs, file.fd)) {
    hostLog().error("the upload of {} failed; what was written is still kept in {}", file.path,
                    file.keptAs.string());
    return 0;
  }
  createPrivateFolders(unsentFolder());
  const fs::path kept = keptName(unsentFolder(), replicapath::nameOf(file.path));
  if (::link(file.staging.c_str(), kept.c_str()) != 0) {
    std::error_code ec;
    fs::copy_file(file.staging, kept, fs::copy_options::none, ec);
    if (ec) {
      hostLog().error("the upload of {} failed and it cannot be kept in {}: {}", file.path,
                      unsentFolder().string(), ec.message());
      return ec.value() ? ec.value() : EIO;
    }
  }
  file.keptAs = kept;
  hostLog().error("the upload of {} failed; what was written is kept in {}", file.path, kept.string());
  return 0;
}

// Staging files outlive a host that died: the ones that were written to say so, and go to unsent/; the
// others are copies of what the host has.
void DomainReplica::recoverStaging() {
  const fs::path staging = options_.stateFolder / "staging";
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(staging, ec), end; !ec && it != end; it.increment(ec))
    files.push_back(it->path());
  for (const fs::path& file : files) {
    if (file.string().ends_with(kRecordSuffix)) continue;
    const fs::path record = file.string() + kRecordSuffix;
    struct stat st {};
    const auto recorded = recordedPath(file);
    const bool written = recorded && ::stat(file.c_str(), &st) == 0 && st.st_size > 0;
    // A second name means a copy was kept under unsent/ already.
    if (written && st.st_nlink == 1) {
      const std::optional<std::string> path =
          recorded->empty() ? std::nullopt : std::optional<std::string>(*recorded);
      const std::string name = path ? replicapath::nameOf(*path) : std::string("recovered");
      createPrivateFolders(unsentFolder());
      const fs::path kept = keptName(unsentFolder(), name.empty() ? std::string("recovered") : name);
      if (::rename(file.c_str(), kept.c_str()) == 0) {
        hostLog().warning("{} was open when the host stopped; what was written is kept in {}",
                          path ? *path : std::string("a file"), kept.string());
      } else {
        hostLog().error("cannot keep {} in {}: {}", file.string(), kept.string(), std::strerror(errno));
        continue;  // left where it is rather than lost
      }
    } else {
      ::unlink(file.c_str());
    }
    ::unlink(record.c_str());
  }
  for (const fs::path& file : files) {
    if (file.string().ends_with(kRecordSuffix) &&
        !fs::exists(file.string().substr(0, file.string().size() - 5), ec))
      ::unlink(file.c_str());
  }
}

}  // namespace quarro::platform::fileprovider
