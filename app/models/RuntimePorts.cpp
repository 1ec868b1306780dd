// Reading and writing of RuntimePorts as JSON.
#include "models/RuntimePorts.hpp"

#include "models/JsonCodec.hpp"

namespace quarro::app {

namespace {
// All seven ports are marked required and none has a fallback here, unlike the ports member of
// Runtime, which is optional as a whole. A new port needs a member in the struct and an entry in
// this table, or it is neither read nor written.
auto runtimePortsFields() {
  using json::required;
  return std::tuple{required("https", &RuntimePorts::https),
                    required("http", &RuntimePorts::http),
                    required("rtsp", &RuntimePorts::rtsp),
                    required("video_udp", &RuntimePorts::videoUdp),
                    required("control_udp", &RuntimePorts::controlUdp),
                    required("audio_udp", &RuntimePorts::audioUdp),
                    required("mic_udp", &RuntimePorts::micUdp)};
}
}  // namespace

json::Decoded<RuntimePorts> RuntimePorts::fromJson(const json::Json& j) {
  return json::decodeRecord<RuntimePorts>(j, runtimePortsFields());
}
json::Json RuntimePorts::toJson() const {
  return json::encodeRecord(*this, runtimePortsFields());
}

}  // namespace quarro::app
