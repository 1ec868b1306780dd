// Texts of file-provider errors for log lines.
#include "quarro/platform/fileprovider/FileProviderError.hpp"

#include <cstring>

namespace quarro::platform::fileprovider {

FileProviderError FileProviderError::posix(int err, std::string description) {
  // An empty description is filled with the system's text for the code, so a caller passes one
  // just to say more.
  if (description.empty()) description = std::strerror(err);
  return {kPosixDomain, err, std::move(description)};
}

std::string FileProviderError::localizedDescription() const {
  if (!description.empty()) return description;
  // Builds a text such as "D error 5" from domain "D" and code 5.
  return domain + " error " + std::to_string(code);
}

}  // namespace quarro::platform::fileprovider
