// How enumerators get the domain's current session: the extension's accessor, called at each start.
#pragma once

#include <expected>
#include <functional>
#include <memory>

#include "DavError.hpp"
#include "DavSession.hpp"

namespace quarro::files {

using FilesSessionProvider = std::function<std::expected<std::shared_ptr<DavSession>, FilesError>()>;

}  // namespace quarro::files
