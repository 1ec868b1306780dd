// The one error value of the file-provider layer: a domain, a code and a text, as the service's errors are.
#pragma once

#include <cstdint>
#include <string>

namespace quarro::platform::fileprovider {

struct FileProviderError {
  static constexpr const char* kDomain = "NSFileProviderErrorDomain";
  static constexpr std::int64_t notAuthenticated = -1000;
  static constexpr std::int64_t syncAnchorExpired = -1002;
  static constexpr std::int64_t serverUnreachable = -1004;
  static constexpr std::int64_t filenameCollision = -1001;
  static constexpr std::int64_t noSuchItem = -1005;
  static constexpr std::int64_t directoryNotEmpty = -1007;
  // The item changed elsewhere since the version the change was based on.
  static constexpr std::int64_t cannotSynchronize = -2005;

  // The platform's general errors: user cancelled, and a write that failed for an unknown reason.
  static constexpr const char* kCocoaDomain = "NSCocoaErrorDomain";
  static constexpr std::int64_t userCancelled = 3072;
  static constexpr std::int64_t fileWriteUnknown = 512;
  // A failed system call: the code is errno.
  static constexpr const char* kPosixDomain = "NSPOSIXErrorDomain";

  std::string domain;
  std::int64_t code = 0;
  std::string description;

  static FileProviderError fileProvider(std::int64_t code) { return {kDomain, code, {}}; }
  static FileProviderError cancelled() { return {kCocoaDomain, userCancelled, {}}; }
  static FileProviderError posix(int err, std::string description = {});

  bool is(const char* d, std::int64_t c) const { return domain == d && code == c; }
  bool isFileProvider(std::int64_t c) const { return is(kDomain, c); }
  bool isCancelled() const { return is(kCocoaDomain, userCancelled); }
  // The text a log line shows: the description, or the domain and code.
  std::string localizedDescription() const;
  friend bool operator==(const FileProviderError&, const FileProviderError&) = default;
};

}  // namespace quarro::platform::fileprovider
