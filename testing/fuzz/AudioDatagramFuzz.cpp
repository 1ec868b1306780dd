// Audio datagrams through the receiver: RTP and FEC headers, decryption, the 4 + 2 blocks, Reed-Solomon
// recovery, ordered release and the Opus decoder. The input is a byte of settings (bit 0 encrypted) and
// then datagrams, each a 16-bit length and its bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "FuzzInput.hpp"
#include "FuzzTarget.hpp"
#include "QuietDatagramTransport.hpp"
#include "ReadingListener.hpp"
#include "quarro/client/audio/AudioPacket.hpp"
#include "quarro/client/audio/AudioReceiver.hpp"

using namespace quarro::client;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quarro::testing::FuzzInput in(data, size);
  const std::uint8_t settings = in.byte();
  audio::AudioReceiverConfig config;
  config.host = "127.0.0.1";
  config.port = 48000;
  config.encrypted = settings & 1;
  config.key = Bytes(16, 0x3C);
  config.keyId = 0x01020304;
  config.warmupFrames = 0;
  quarro::testing::ReadingListener listener;
  audio::AudioReceiver receiver(std::move(config), &listener);
  receiver.setTransport(std::make_unique<quarro::testing::QuietDatagramTransport>());
  if (!receiver.start()) std::abort();
  while (!in.empty()) {
    const Bytes datagram = in.bytes(in.u16());
    (void)audio::parseAudioPacket(datagram.data(), datagram.size());
    receiver.onDatagram(datagram.data(), datagram.size());
  }
  receiver.stop();
  return 0;
}
