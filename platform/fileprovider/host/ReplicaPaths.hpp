// Paths inside a domain: "/" is its root, components are joined by "/".
#pragma once

#include <string>

namespace quarro::platform::fileprovider::replicapath {

inline std::string parentOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

inline std::string nameOf(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

inline std::string join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// A name that may not become a path component.
inline bool unusableName(const std::string& name) {
  return name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
         name.find('\0') != std::string::npos;
}

}  // namespace quarro::platform::fileprovider::replicapath
