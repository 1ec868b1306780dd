// Reading and writing of Runtime as JSON.
#include "models/Runtime.hpp"

#include "models/JsonCodec.hpp"

namespace quarro::app {

namespace {
// Used for both reading and writing, which keeps the keys the same in each direction. Only the
// phase is marked required, so a runtime can be described before its address, ports or SSH
// endpoint are known.
auto runtimeFields() {
  using json::optional;
  return std::tuple{json::required("phase", &Runtime::phase), optional("stage", &Runtime::stage),
                    optional("node_ip", &Runtime::nodeIp), optional("ports", &Runtime::ports),
                    optional("ssh", &Runtime::ssh)};
}
}  // namespace

json::Decoded<Runtime> Runtime::fromJson(const json::Json& j) {
  return json::decodeRecord<Runtime>(j, runtimeFields());
}
json::Json Runtime::toJson() const {
  return json::encodeRecord(*this, runtimeFields());
}

}  // namespace quarro::app
