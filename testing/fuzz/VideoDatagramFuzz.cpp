// Video datagrams through the receiver: header parsing, decryption, FEC block assembly, Reed-Solomon
// recovery and the decode units handed on. The input is a byte of settings (bit 0 encrypted, bit 1
// H.264, bits 2-7 the shard payload size in 64-byte steps, 0 taking the first packet's) and then
// datagrams, each a 16-bit length and its bytes.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "FuzzInput.hpp"
#include "FuzzTarget.hpp"
#include "QuietDatagramTransport.hpp"
#include "ReadingListener.hpp"
#include "quarro/client/video/VideoPacket.hpp"
#include "quarro/client/video/VideoReceiver.hpp"

using namespace quarro::client;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quarro::testing::FuzzInput in(data, size);
  const std::uint8_t settings = in.byte();
  video::VideoReceiverConfig config;
  config.host = "127.0.0.1";
  config.port = 47998;
  config.codec = settings & 2 ? VideoCodec::h264 : VideoCodec::hevc;
  config.shardPayloadSize = (settings >> 2) * 64;
  config.encrypted = settings & 1;
  config.key = Bytes(16, 0x5A);
  quarro::testing::ReadingListener listener;
  int idrRequests = 0;
  video::VideoReceiver receiver(std::move(config), &listener, [&idrRequests] { ++idrRequests; });
  receiver.setTransport(std::make_unique<quarro::testing::QuietDatagramTransport>());
  receiver.start();
  while (!in.empty()) {
    const Bytes datagram = in.bytes(in.u16());
    const auto packet = video::parsePacket(datagram.data(), datagram.size());
    if (packet.valid) {
      (void)video::parseFrameHeader(packet.payload, packet.payloadLength);
      (void)video::annexBNalOffsets(packet.payload, packet.payloadLength);
    }
    receiver.onDatagram(datagram.data(), datagram.size());
  }
  receiver.stop();
  return 0;
}
