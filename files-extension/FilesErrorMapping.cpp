// WebDAV failures to file-provider codes; platform errors pass unchanged.
#include "FilesErrorMapping.hpp"

namespace quarro::files {

// Reduces failures to the few codes the file-provider service receives. Of the HTTP statuses only
// 404 keeps a meaning of its own: a 412 or a 500 becomes serverUnreachable, so a caller that
// treats 412 as a conflict must test for it before mapping.
FileProviderError mapError(const DavError& error) {
  switch (error.kind) {
    case DavError::Kind::transport:
    case DavError::Kind::parse:
      return FileProviderError::fileProvider(FileProviderError::serverUnreachable);
    case DavError::Kind::status:
      return FileProviderError::fileProvider(error.status == 404 ? FileProviderError::noSuchItem
                                                                 : FileProviderError::serverUnreachable);
    case DavError::Kind::identityUnavailable:
      return FileProviderError::fileProvider(FileProviderError::notAuthenticated);
    case DavError::Kind::cancelled:
      return FileProviderError::cancelled();
  }
  return FileProviderError::fileProvider(FileProviderError::serverUnreachable);
}

FileProviderError mapError(const FilesError& error) {
  if (const auto* dav = std::get_if<DavError>(&error)) return mapError(*dav);
  // std::get throws on a type the variant does not hold, so another alternative in FilesError
  // would need its own branch above.
  return std::get<FileProviderError>(error);
}

}  // namespace quarro::files
