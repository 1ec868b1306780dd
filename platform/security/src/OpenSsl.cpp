// OpenSSL's error queue turned into one readable reason.
#include "OpenSsl.hpp"

#include <openssl/err.h>

#include <string>

namespace quarro::platform::security {

SecurityError openSslFailure(SecurityErrorCode code, std::string_view what) {
  std::string message(what);
  while (unsigned long error = ERR_get_error()) {
    char reason[256];
    ERR_error_string_n(error, reason, sizeof reason);
    // Only the first reason finds the message still as long as `what`, so the result reads "what:
    // first; second".
    message += message.size() == what.size() ? ": " : "; ";
    message += reason;
  }
  return {code, message};
}

// The BIO reads the caller's memory in place, so the text must outlive it.
BioPtr readBio(std::string_view text) {
  return BioPtr(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

// The BIO keeps its buffer; the returned string is a copy.
std::string bioText(BIO* bio) {
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

}  // namespace quarro::platform::security
