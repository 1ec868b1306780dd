// The error every WebDAV facade call reports: a domain, a code (the HTTP status in "quarro.dav") and a text.
#pragma once

#include <cstdint>
#include <string>

namespace quarro::bridge {

struct QuarroDavError {
  // The facade's own failures; the code is the HTTP status, 0 without a reply.
  static constexpr const char* kDomain = "quarro.dav";
  // The platform's errors: a stopped upload is kCocoaDomain / kUserCancelled.
  static constexpr const char* kCocoaDomain = "NSCocoaErrorDomain";
  static constexpr int kUserCancelled = 3072;
  // A local file that cannot be inspected: the code is the errno value.
  static constexpr const char* kPosixDomain = "NSPOSIXErrorDomain";

  std::string domain;
  std::int64_t code = 0;
  std::string description;

  bool isDav(std::int64_t status) const { return domain == kDomain && code == status; }
  bool operator==(const QuarroDavError&) const = default;
};

}  // namespace quarro::bridge
