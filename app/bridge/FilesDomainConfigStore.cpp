// Locating, saving, reading and removing domain configuration files.
#include "FilesDomainConfigStore.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "quarro/platform/foundation/AtomicFile.hpp"

namespace quarro::bridge {

namespace fs = std::filesystem;

namespace {

// Maps a domain id to a file under the extension's data folder, and writes, reads or deletes the
// configuration kept there. The path is the data root, fixed subfolders and a file name made from
// the id, with characters such as spaces and slashes replaced. Saving creates the folders first,
// then encodes the configuration and swaps the file in whole, so a reader finds the old content or
// the new. Loading reads the raw bytes and leaves it to the decoder to judge them. Nothing is
// cached between calls.
bool passes(UChar32 c) {
  return c == '-' || u_hasBinaryProperty(c, UCHAR_ALPHABETIC) ||
         u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Creates every missing folder of `dir` with 0700; existing folders are left as they are.
bool createFolders(const fs::path& dir) {
  // Ends the recursion for a relative path, whose topmost parent is empty.
  if (dir.empty()) return true;
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return true;
  // Parents are made first, because mkdir creates one level only. A root folder is its own parent,
  // so without the comparison this would recurse forever.
  if (dir.has_parent_path() && dir.parent_path() != dir && !createFolders(dir.parent_path())) return false;
  // Another process may create the folder between the check and this call. That counts as success,
  // but only if what now exists is a folder.
  if (::mkdir(dir.c_str(), 0700) != 0) return errno == EEXIST && fs::is_directory(dir, ec);
  ::chmod(dir.c_str(), 0700);  // whatever the umask took away
  return true;
}

}  // namespace

fs::path FilesDomainConfigStore::containerDataRoot() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  fs::path base;
  // A relative or empty XDG_DATA_HOME is ignored, as if unset; "/data" gives "/data/quarro/files".
  if (xdg && *xdg && fs::path(xdg).is_absolute()) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = fs::path(home ? home : "") / ".local" / "share";
  }
  return base / "quarro" / "files";
}

std::string FilesDomainConfigStore::fileName(std::string_view domainId) {
  const icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(domainId.data(), static_cast<int32_t>(domainId.size())));
  // ICU calls return at once when handed a status that already holds a failure, so it has to start
  // as success.
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> clusters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  std::string out;
  if (U_FAILURE(status)) return ".json";
  clusters->setText(text);
  int32_t start = clusters->first();
  // Walks the id by user-visible characters, not code points. The first code point decides for the
  // whole cluster: a letter keeps its combining accents, and an emoji built from several code
  // points becomes a single "_". So "org 1/b" becomes "org_1_b.json".
  for (int32_t end = clusters->next(); end != icu::BreakIterator::DONE; start = end, end = clusters->next()) {
    if (passes(text.char32At(start))) {
      text.tempSubStringBetween(start, end).toUTF8String(out);
    } else {
      out.push_back('_');
    }
  }
  return out + ".json";
}

fs::path FilesDomainConfigStore::configUrl(const fs::path& dataRoot, std::string_view domainId) {
  return dataRoot / "Library" / "Application Support" / "Quarro" / "files-domains" / fileName(domainId);
}

fs::path FilesDomainConfigStore::appSideConfigUrl(std::string_view domainId) {
  return configUrl(containerDataRoot(), domainId);
}

bool FilesDomainConfigStore::save(const FilesDomainConfig& config, const fs::path& file) {
  if (!createFolders(file.parent_path())) return false;
  const std::string bytes = config.encode();
  // Created 0600 before a byte is written, so the key is never readable by others, not even for a moment.
  return platform::foundation::replaceFileAtomically(file, bytes, 0600).has_value();
}

void FilesDomainConfigStore::remove(const fs::path& file) {
  std::error_code ignored;
  // The error-code overload reports failure without throwing, and a file that is already gone is
  // not an error.
  fs::remove(file, ignored);
}

std::optional<FilesDomainConfig> FilesDomainConfigStore::load(const fs::path& file) {
  auto bytes = read(file);
  // An empty file does give bytes, namely none, and is turned away by the decoder because it isn't
  // JSON.
  if (!bytes) return std::nullopt;
  return FilesDomainConfig::decode(*bytes);
}

std::optional<std::string> FilesDomainConfigStore::read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  // Calling str() on an rvalue lets the stream hand over its buffer instead of copying it.
  return std::move(bytes).str();
}

}  // namespace quarro::bridge
