// The HTTP and HTTPS XML interface of a fake streaming host on 127.0.0.1, written from the host's side:
// "/serverinfo", "/pair" with its five phrases (the host's own RSA key and self-signed certificate, the PIN
// entered through enterPin or given up front), "/unpair", "/applist", "/launch" (which starts a fake stream
// host with the launch's key and answers its RTSP address) and "/cancel". The HTTPS port asks every client
// for a certificate and records it; only a paired client's certificate is served there.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarro/testing/FakeHttpServer.hpp"
#include "quarro/testing/FakeStreamHost.hpp"

namespace quarro::testing {

class FakeHostApi {
 public:
  // Ways the host's side of pairing can go wrong.
  enum class PairingFault {
    none,
    busy,             // "getservercert" answers paired 0
    wrongPin,         // the host derives its key from another PIN
    forgedSignature,  // the host signs its secret with a key that is not its certificate's
    refuseChallenge,  // "pairchallenge" over TLS is cut without an answer
  };

  struct Options {
    std::string hostname = "fake-host";
    std::optional<std::string> pin;  // the PIN known from the start; otherwise enterPin() supplies it
    std::chrono::milliseconds pinWait{10'000};  // how long "getservercert" waits for enterPin()
    PairingFault fault = PairingFault::none;
    // Sets the text of an element of one phrase's answer ({phrase, element, text}), adding the element
    // when the answer has none; no text removes it.
    struct Rewrite {
      std::string phrase;
      std::string element;
      std::optional<std::string> text;
    };
    std::vector<Rewrite> rewrites;
    std::vector<std::pair<std::string, std::string>> apps{{"881448767", "Steam"}, {"1", "Desktop"}};
    // Replaces the stream host a launch starts: given the launch's query items, answers "sessionUrl0"
    // (nothing answers an empty element).
    std::function<std::optional<std::string>(const std::map<std::string, std::string>&)> launch;
    bool rtspEncrypted = false;  // the started stream host speaks the encrypted RTSP framing
    // Client certificates (DER) the host trusts from the start, as if paired before.
    std::vector<std::string> pairedClients;
    // The port "/serverinfo" names for the host's files service; none leaves "FilesPort" out.
    std::optional<std::uint16_t> filesPort = 48443;
    // Told each client certificate (DER) the host comes to trust, before the pairing's last answer goes out.
    std::function<void(const std::string&)> onPaired;
  };

  FakeHostApi();
  explicit FakeHostApi(Options options);
  ~FakeHostApi();
  FakeHostApi(const FakeHostApi&) = delete;
  FakeHostApi& operator=(const FakeHostApi&) = delete;

  void start();
  void stop();
  std::uint16_t httpPort() const;
  std::uint16_t httpsPort() const;

  // The PIN the user typed into the host (or the orchestrator relayed).
  void enterPin(const std::string& pin);
  // The host's certificate (DER), as "getservercert" sends it and TLS presents it.
  std::string certificateDer() const;
  // The same certificate and the host's private key (PKCS#1), as PEM, for a server that stands in for the
  // host.
  std::string certificatePem() const;
  std::string keyPem() const;
  void setFilesPort(std::optional<std::uint16_t> port);
  // Client certificates (DER) the host trusts after pairing.
  std::vector<std::string> pairedClients() const;
  void forgetClients();

  std::vector<RecordedRequest> requests() const;  // both ports, in the order received
  std::vector<RecordedRequest> httpsRequests() const;
  std::uint64_t httpsConnections() const;
  // The query items of a request, decoded, in order.
  static std::vector<std::pair<std::string, std::string>> queryItems(const RecordedRequest& request);

  // The stream host of the last launch (none before one, or after a cancel).
  FakeStreamHost* streamHost();
  int launches() const;
  int cancels() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quarro::testing
