// Private directories and atomic, link-safe file replacement.
#include "support/Files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "quarro/platform/foundation/AtomicFile.hpp"

namespace quarro::cli {

// Small path and file helpers that return failures as values, with the path and the system's
// reason in most of the texts built here. makeDirs works from the outermost missing parent
// inwards, with dirName giving each parent. readFile opens first and then checks the open
// descriptor, so the file it judged is the file it reads, even if the path is replaced meanwhile.
std::string errnoText(int err) {
  return std::strerror(err);
}

std::string trimSpace(std::string_view s) {
  // Comparing with fixed characters keeps the result independent of the locale.
  auto isSpace = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  std::size_t b = 0, e = s.size();
  while (b < e && isSpace(s[b])) ++b;
  while (e > b && isSpace(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

// "a/b" gives "a", "/b" gives "/" and "b" gives "."; a trailing slash counts, so "a/b/" gives
// "a/b".
std::string dirName(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

Status makeDirs(const std::string& path, mode_t mode) {
  if (path.empty()) return {};
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    // stat follows links, so a link to a directory is accepted as one.
    if (S_ISDIR(st.st_mode)) return {};
    return fail(fmt::format("mkdir {}: not a directory", path));
  }
  // For "/a/b" this makes "/a" first; the recursion stops at "/" or ".".
  if (auto parent = dirName(path); parent != path && parent != "." && parent != "/") {
    if (auto r = makeDirs(parent, mode); !r) return r;
  }
  // Another process may create the directory between the stat above and this call, so EEXIST is
  // not a failure.
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
    return fail(fmt::format("mkdir {}: {}", path, errnoText(errno)));
  }
  return {};
}

Status replaceFile(const std::string& path, const std::string& text, mode_t mode) {
  if (auto written = platform::foundation::replaceFileAtomically(path, text, mode); !written)
    return fail(written.error().message);
  return {};
}

std::string fileKindText(mode_t mode) {
  if (S_ISREG(mode)) return "";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a file";
}

namespace {

// A read bound as people write it: "64 KiB", "4 MiB".
std::string sizeText(std::size_t bytes) {
  // A larger unit is used only when it divides exactly: 65536 gives "64 KiB", 1536 stays "1536
  // bytes".
  if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0) return fmt::format("{} MiB", bytes / (1024 * 1024));
  if (bytes >= 1024 && bytes % 1024 == 0) return fmt::format("{} KiB", bytes / 1024);
  return fmt::format("{} bytes", bytes);
}

}  // namespace

std::expected<std::string, ReadFailure> readFile(const std::string& path, std::size_t maxBytes) {
  auto refused = [&](const std::string& why) {
    return std::unexpected(ReadFailure{ReadError::other, fmt::format("read {}: {}", path, why)});
  };
  auto notRegular = [&](mode_t mode) {
    return refused(fmt::format("it is {}, not a regular file", fileKindText(mode)));
  };
  // Without O_NONBLOCK, opening a named pipe waits for a writer that may never come.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    // Saved at once, because the stat below may overwrite errno.
    int err = errno;
    struct stat st {};
    // Opening a socket fails with ENXIO, so the path is looked at once more just to name its kind
    // in the message.
    if (err == ENXIO && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return notRegular(st.st_mode);
    return std::unexpected(ReadFailure{err == ENOENT ? ReadError::missing : ReadError::other,
                                       fmt::format("open {}: {}", path, errnoText(err))});
  }
  // Closes the descriptor on each return below, refusals included.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return refused(errnoText(errno));
  if (!S_ISREG(st.st_mode)) return notRegular(st.st_mode);
  auto tooLarge = [&] {
    return refused(fmt::format("it is larger than {}, more than such a file ever holds", sizeText(maxBytes)));
  };
  // Refuses a file already known to be too large before reading any of it.
  if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) return tooLarge();
  // The size may change while reading (or be 0 for a generated file): the bound holds for what is read.
  std::string out;
  char buf[8192];
  for (;;) {
    auto n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A signal interrupted the read before any data came, so it is simply repeated.
      if (errno == EINTR) continue;
      return refused(errnoText(errno));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    // Checked after each block, so memory use passes the bound by at most one buffer of 8192
    // bytes.
    if (out.size() > maxBytes) return tooLarge();
  }
  return out;
}

// lstat does not follow links, so a link whose target is gone still counts as existing.
bool fileExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// True for whatever exists and is not a directory, pipes and devices included; a link is judged by
// its target.
bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace quarro::cli
