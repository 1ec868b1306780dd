// Reading and writing of SSHAccess as JSON.
#include "models/SSHAccess.hpp"

#include "models/JsonCodec.hpp"

namespace quarro::app {

namespace {
// Shared by fromJson and toJson. Host name, port and user are marked required because a connection
// needs all three; the host key may be absent, and hostKey is then empty.
auto sshAccessFields() {
  using json::required;
  return std::tuple{required("hostname", &SSHAccess::hostname), required("port", &SSHAccess::port),
                    required("user", &SSHAccess::user), json::optional("host_key", &SSHAccess::hostKey)};
}
}  // namespace

json::Decoded<SSHAccess> SSHAccess::fromJson(const json::Json& j) {
  return json::decodeRecord<SSHAccess>(j, sshAccessFields());
}
json::Json SSHAccess::toJson() const {
  return json::encodeRecord(*this, sshAccessFields());
}

}  // namespace quarro::app
