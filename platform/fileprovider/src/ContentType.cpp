// Extension lookups through the desktop's shared-mime-info database: the name is reduced to its extension
// first, so a whole-name glob (such as "Makefile") never decides an item's type.
#include "quarro/platform/fileprovider/ContentType.hpp"

#include <memory>
#include <mutex>
#include <unordered_map>

#include "quarro/platform/desktop/MimeDatabase.hpp"

namespace quarro::platform::fileprovider::contentType {

namespace {

std::mutex lock;
std::shared_ptr<const desktop::MimeDatabase> overridden;
// A folder holds few extensions and many files: each extension is looked up in the database once. The
// memory stays bounded however many different extensions a host sends.
constexpr std::size_t kRemembered = 4096;
std::unordered_map<std::string, std::string> remembered;

std::shared_ptr<const desktop::MimeDatabase> database() {
  std::lock_guard guard(lock);
  return overridden;
}

}  // namespace

std::string pathExtension(std::string_view fileName) {
  const auto dot = fileName.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == fileName.size()) return {};
  return std::string(fileName.substr(dot + 1));
}

std::string forExtension(std::string_view extension) {
  if (extension.empty()) return kData;
  const std::string key(extension);
  {
    std::lock_guard guard(lock);
    if (auto it = remembered.find(key); it != remembered.end()) return it->second;
  }
  const std::string name = "x." + key;
  const auto db = database();
  std::string type = db ? db->contentType(name) : desktop::MimeDatabase::system().contentType(name);
  std::lock_guard guard(lock);
  if (remembered.size() < kRemembered && overridden == db) remembered.emplace(key, type);
  return type;
}

std::string forFileName(std::string_view fileName) {
  return forExtension(pathExtension(fileName));
}

void setDataFolders(std::vector<std::filesystem::path> folders) {
  std::lock_guard guard(lock);
  remembered.clear();
  overridden = folders.empty()
                   ? nullptr
                   : std::make_shared<const desktop::MimeDatabase>(desktop::MimeDatabase::load(folders));
}

}  // namespace quarro::platform::fileprovider::contentType
