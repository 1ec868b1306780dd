// A scripted streaming host's RTSP side on 127.0.0.1: answers OPTIONS, DESCRIBE, the three SETUPs, ANNOUNCE
// and PLAY, plain or inside the encrypted framing, one request per connection, and records what it got.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quarro::testing {

class FakeRtspServer {
 public:
  enum class Mode {
    answer,             // reply, then close
    closeWithoutReply,  // read the request, close without a byte
    replyAndKeepOpen,   // reply, then never close
    silentKeepOpen,     // never reply, never close
    httpStatusLine,     // reply with an HTTP status line
    tamperTag,          // encrypted reply whose tag is altered
    plaintextReply,     // plain text on an encrypted channel
    oversizeFrame,      // encrypted header announcing 65537 bytes
  };

  // How one request is answered; the key is the method, or "SETUP audio" / "SETUP video" / "SETUP control".
  struct Answer {
    int status = 200;
    Mode mode = Mode::answer;
    // Replaces the headers the host would send for this request (CSeq is always sent).
    std::vector<std::pair<std::string, std::string>> headers;
    bool replaceHeaders = false;
  };

  struct Script {
    bool encrypted = false;
    std::vector<std::uint8_t> key;  // 16 bytes when encrypted
    std::string describeSdp;        // empty: an SDP offering H.264 and HEVC
    std::string session = "QSESSION1;timeout = 90";
    std::uint16_t audioPort = 48100;
    std::uint16_t videoPort = 48101;
    std::uint16_t controlPort = 48102;
    std::string connectData = "305419896";
    std::string pingPayloadHex = "00112233445566778899aabbccddeeff";
    std::map<std::string, Answer> answers;
  };

  struct Received {
    std::string method;
    std::string uri;
    std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
    std::string body;
    bool encrypted = false;
    std::uint32_t frameSeq = 0;  // encrypted frames only
    bool decryptOk = true;

    std::string header(const std::string& lowerName) const;
  };

  FakeRtspServer();
  ~FakeRtspServer();
  FakeRtspServer(const FakeRtspServer&) = delete;
  FakeRtspServer& operator=(const FakeRtspServer&) = delete;

  void setScript(Script script);
  // Listens on 127.0.0.1 at a free port and returns it.
  std::uint16_t start();
  void stop();

  std::vector<Received> received() const;
  int connections() const;

  static std::string defaultSdp();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quarro::testing
