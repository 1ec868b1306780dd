/*
 * Replaces a file by filling a temporary sibling and renaming it over the target, so the target's
 * name leads to complete content throughout. The order matters: mode, data, flush, close, rename,
 * then a flush of the folder. A failure up to the rename goes through one cleanup path that
 * removes the sibling and reports the step with its system error.
 */
#include "quarro/platform/foundation/AtomicFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

namespace quarro::platform::foundation {
namespace {

// The error number is passed in because building the strings here could change errno.
FileWriteError failure(int err, std::string_view step, const std::filesystem::path& path) {
  auto code = std::error_code(err, std::generic_category());
  return FileWriteError{code, std::string(step),
                        std::string(step) + " " + path.string() + ": " + code.message()};
}

// A single write may take fewer bytes than asked, so the written part is cut off and the rest
// tried again. On false, errno still holds the cause for the caller.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::expected<void, FileWriteError> replaceFileAtomically(const std::filesystem::path& path,
                                                          std::string_view bytes, mode_t mode) {
  // A hidden name in the same folder, so the rename stays on one file system and nobody lists it.
  std::random_device random;
  std::string temp;
  int fd = -1;
  // Only a name collision leads to another try; other errors return at once.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    char suffix[20];
    // Sixteen hex digits and the terminator need 17 of the 20 bytes.
    std::snprintf(suffix, sizeof suffix, "%08x%08x", random(), random());
    temp = (path.parent_path() / ("." + path.filename().string() + ".tmp-" + suffix)).string();
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) return std::unexpected(failure(errno, "create temporary file for", path));
  }
  if (fd < 0) return std::unexpected(failure(EEXIST, "create temporary file for", path));
  // errno is saved first, since close and unlink may overwrite it. Pass false for `open` once
  // close has been tried, so the descriptor is not closed twice.
  auto fail = [&](std::string_view step, bool open) {
    const int err = errno;
    if (open) ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(failure(err, step, path));
  };
  // The umask must neither widen nor narrow the promised mode.
  if (::fchmod(fd, mode) != 0) return fail("create temporary file for", true);
  if (!writeAll(fd, bytes)) return fail("write", true);
  // Flushing before the rename keeps a crash from leaving the final name on unwritten data.
  if (::fsync(fd) != 0) return fail("flush", true);
  if (::close(fd) != 0) return fail("close", false);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail("replace", false);
  // The rename has already succeeded here, so trouble flushing the folder is not reported.
  const int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace quarro::platform::foundation
