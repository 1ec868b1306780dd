// The user pool's error replies: whatever the body, the refusal has a short type (no "#" unless the name was
// nothing but "#") and a sentence for the user.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "FuzzTarget.hpp"
#include "auth/CognitoClient.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using quarro::app::CognitoClient;
  using quarro::app::CognitoError;
  const auto error = CognitoClient::refusal(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto* service = std::get_if<CognitoError::Service>(&error.value);
  if (!service || service->type.empty()) std::abort();
  if (service->type.find('#') != std::string::npos &&
      service->type.find_first_not_of('#') != std::string::npos)
    std::abort();
  (void)error.userText();
  return 0;
}
