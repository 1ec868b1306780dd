// The one place where a failure becomes the error given to the file-provider service.
#pragma once

#include "DavError.hpp"

namespace quarro::files {

FileProviderError mapError(const FilesError& error);
FileProviderError mapError(const DavError& error);

}  // namespace quarro::files
