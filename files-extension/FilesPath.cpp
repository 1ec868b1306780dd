// Parent and child paths, and the identifier rule.
#include "FilesPath.hpp"

namespace quarro::files {

// "/a/b" and "/a/b/" both give "/a"; "/a", a name without a slash and the empty string give "/".
std::string FilesPath::parent(std::string path) {
  if (path == "/") return "/";
  // Otherwise the search below would stop at the final slash and "/a/b/" would come out as "/a/b".
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  const auto slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

std::string FilesPath::child(std::string folder, const std::string& name) {
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// path() undoes this. The text is taken as it stands, so "/a" and "/a/" make different
// identifiers.
FilesPath::ItemIdentifier FilesPath::identifier(const std::string& path) {
  return path == "/" ? ItemIdentifier::rootContainer() : ItemIdentifier{path};
}

std::string FilesPath::path(const ItemIdentifier& identifier) {
  return identifier == ItemIdentifier::rootContainer() ? std::string("/") : identifier.rawValue;
}

}  // namespace quarro::files
