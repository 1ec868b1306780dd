// The remote-input key of a launch.
#include "streaming/media/SessionConfig.hpp"

#include "quarro/client/crypto/Digest.hpp"

namespace quarro::app {

std::vector<std::uint8_t> SessionConfig::randomRikey() {
  return client::crypto::randomBytes(16);
}

}  // namespace quarro::app
