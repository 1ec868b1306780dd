// How a WebDAV step failed, before it becomes a file-provider error in one place (FilesErrorMapping).
#pragma once

#include <cstdint>
#include <variant>

#include "quarro/platform/fileprovider/FileProviderError.hpp"

namespace quarro::files {

using platform::fileprovider::FileProviderError;

struct DavError {
  enum class Kind { transport, status, identityUnavailable, cancelled, parse };
  Kind kind = Kind::transport;
  std::int64_t status = 0;  // for Kind::status
  FileProviderError cause;  // for Kind::transport

  static DavError transport(FileProviderError e) { return {Kind::transport, 0, std::move(e)}; }
  static DavError httpStatus(std::int64_t code) { return {Kind::status, code, {}}; }
  static DavError identityUnavailable() { return {Kind::identityUnavailable, 0, {}}; }
  static DavError cancelled() { return {Kind::cancelled, 0, {}}; }
  bool isStatus(std::int64_t code) const { return kind == Kind::status && status == code; }
};

// Any failure inside the extension: a WebDAV step's, or an error of the platform passed on unchanged.
using FilesError = std::variant<DavError, FileProviderError>;

}  // namespace quarro::files
