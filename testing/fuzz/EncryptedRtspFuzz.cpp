// The encrypted RTSP framing. A first byte of 0 hands the rest to the reply unwrapper as is; otherwise the
// rest is a list of reply texts between NUL bytes, each sealed as the host seals it, which must unwrap to
// the same text and then carry a whole encrypted handshake.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FuzzTarget.hpp"
#include "ScriptedRtspChannel.hpp"
#include "quarro/client/crypto/Aes.hpp"
#include "quarro/client/crypto/EncryptedRtspFrame.hpp"
#include "quarro/client/crypto/Nonce.hpp"
#include "quarro/client/rtsp/RtspClient.hpp"

using namespace quarro::client;

namespace {

const Bytes kKey = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87,
                    0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x0F};

void putBe32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

Bytes seal(const Bytes& text, std::uint32_t seq) {
  const auto sealed = crypto::aesGcmEncrypt(text, kKey, crypto::buildGcmIv(seq, 'H', 'R'));
  if (!sealed.ok) std::abort();
  Bytes frame;
  putBe32(frame, static_cast<std::uint32_t>(sealed.ciphertext.size()) | 0x80000000u);
  putBe32(frame, seq);
  frame.insert(frame.end(), sealed.tag.begin(), sealed.tag.end());
  frame.insert(frame.end(), sealed.ciphertext.begin(), sealed.ciphertext.end());
  return frame;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if (data[0] == 0) {
    (void)crypto::unwrapRtspReply(Bytes(data + 1, data + size), kKey);
    return 0;
  }
  auto texts = quarro::testing::ScriptedRtspChannel::split(data + 1, size - 1);
  std::vector<Bytes> frames;
  std::uint32_t seq = data[0];
  for (const auto& text : texts) {
    if (text.size() > crypto::kEncryptedRtspMaxCiphertext) continue;
    Bytes frame = seal(text, seq++);
    const auto opened = crypto::unwrapRtspReply(frame, kKey);
    if (!opened || *opened != std::string(text.begin(), text.end())) std::abort();
    frames.push_back(std::move(frame));
  }
  SessionConfig config;
  config.host = "10.1.2.3";
  config.rikey = kKey;
  config.rtspEncrypted = true;
  config.width = 1280;
  config.height = 720;
  rtsp::RtspClient client(config, "7.1.431.-1");
  client.setChannel(std::make_unique<quarro::testing::ScriptedRtspChannel>(std::move(frames)));
  rtsp::RtspResult result;
  const std::atomic<bool> cancel{false};
  (void)client.run(result, &cancel);
  return 0;
}
