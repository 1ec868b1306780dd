// What the host sends on the control channel, through a control stream over a transport the target
// drives. The input is a list of messages: a byte whose low bit chooses a raw frame (a 16-bit length and
// that many bytes, delivered as they are) or a sealed one (a sequence step, a 16-bit type, a 16-bit
// payload length and the payload, sealed with the stream's key as the host seals it).
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "FuzzInput.hpp"
#include "FuzzTarget.hpp"
#include "ReadingListener.hpp"
#include "quarro/client/control/ClipboardAssembler.hpp"
#include "quarro/client/control/ControlMessages.hpp"
#include "quarro/client/control/ControlStream.hpp"

using namespace quarro::client;

namespace {

const Bytes kKey = {0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5, 0x06, 0x17,
                    0x28, 0x39, 0x4A, 0x5B, 0x6C, 0x7D, 0x8E, 0x9F};

class DrivenTransport : public net::IControlTransport {
 public:
  bool connect(const std::string&, std::uint16_t, std::uint32_t, int) override { return true; }
  void setCancelFlag(const std::atomic<bool>*) override {}
  bool send(std::uint8_t, const Bytes&) override { return true; }
  void setOnMessage(MessageHandler handler) override { onMessage = std::move(handler); }
  void setOnConnected(Callback callback) override { onConnected = std::move(callback); }
  void setOnDisconnected(Callback) override {}
  std::uint64_t scheduleEvery(std::chrono::milliseconds, Callback) override { return 1; }
  void cancelTimer(std::uint64_t) override {}
  std::uint32_t roundTripTimeMs() const override { return 0; }
  std::uint32_t roundTripVarianceMs() const override { return 0; }
  void disconnect() override {}

  MessageHandler onMessage;
  Callback onConnected;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quarro::testing::FuzzInput in(data, size);
  quarro::testing::ReadingListener listener;
  control::ControlStream stream(control::ControlConfig{"host", 47999, 7, kKey}, &listener);
  auto owned = std::make_unique<DrivenTransport>();
  DrivenTransport* transport = owned.get();
  stream.setTransport(std::move(owned));
  const std::atomic<bool> cancel{false};
  if (!stream.init()) std::abort();
  stream.setCancelFlag(&cancel);
  if (!stream.start()) std::abort();
  if (transport->onConnected) transport->onConnected();

  control::ClipboardAssembler clipboard;
  std::uint32_t seq = 0;
  while (!in.empty()) {
    const std::uint8_t kind = in.byte();
    Bytes frame;
    if (kind & 1) {
      frame = in.bytes(in.u16());
      control::TParsedFrame parsed;
      (void)control::parseFrame(frame, 'H', kKey, parsed);
    } else {
      seq += kind >> 6;  // 0 repeats the last number, which the stream must drop
      const std::uint16_t type = in.u16();
      const Bytes payload = in.bytes(in.u16());
      frame = control::buildFrame(type, payload, seq, 'H', kKey);
      control::TParsedFrame parsed;
      if (!control::parseFrame(frame, 'H', kKey, parsed) || parsed.type != type ||
          parsed.payload != payload) {
        std::abort();
      }
      (void)control::parseTerminationCode(payload);
      std::string text;
      (void)clipboard.feed(payload, text);
    }
    if (transport->onMessage)
      transport->onMessage(static_cast<std::uint8_t>(kind >> 1), frame.data(), frame.size());
  }
  stream.stop();
  return 0;
}
