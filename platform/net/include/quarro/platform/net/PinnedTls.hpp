// Mutual TLS with one pinned peer certificate: no authority, no host name, only the exact certificate
// we were told to expect, while we present our own certificate and key.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <boost/asio/ssl/context.hpp>

namespace quarro::platform::net {

using Sha256Digest = std::array<std::uint8_t, 32>;

// The one certificate a peer may present, kept as the SHA-256 of its DER encoding. A default-made pin
// matches nothing, so a context built with it completes no handshake at all.
class PinnedCertificate {
 public:
  PinnedCertificate() = default;

  // A certificate as PEM text or DER bytes; none when the bytes hold no certificate.
  static std::optional<PinnedCertificate> fromPemOrDer(std::string_view bytes);
  static std::optional<PinnedCertificate> fromDer(std::span<const std::uint8_t> der);
  static PinnedCertificate fromSha256(const Sha256Digest& digest);

  bool empty() const noexcept { return !digest_; }
  const std::optional<Sha256Digest>& sha256() const noexcept { return digest_; }
  bool matches(std::span<const std::uint8_t> der) const;

 private:
  std::optional<Sha256Digest> digest_;
};

// Our certificate and private key, each as PEM text or DER bytes.
struct TlsClientIdentity {
  std::string certificate;
  std::string privateKey;
};

struct PinnedTlsError {
  std::string step;    // "use_certificate" or "use_private_key"
  std::string reason;  // the TLS library's text
  std::string message() const { return step + ": " + reason; }
};

// A client TLS context (TLS 1.2 or 1.3, no compression) that accepts a peer only when every certificate
// it sends is the pinned one, and offers our identity when the peer asks for one. Hand `native()` to any
// boost::asio::ssl::stream; the context must outlive the streams made on it. No server name is sent
// unless the caller sets one.
class PinnedTlsContext {
 public:
  static std::expected<PinnedTlsContext, PinnedTlsError> make(
      const std::optional<TlsClientIdentity>& identity, PinnedCertificate pin);

  PinnedTlsContext(PinnedTlsContext&&) noexcept;
  PinnedTlsContext& operator=(PinnedTlsContext&&) noexcept;
  ~PinnedTlsContext();

  boost::asio::ssl::context& native() noexcept;
  const PinnedCertificate& pin() const noexcept;

 private:
  struct State;
  explicit PinnedTlsContext(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace quarro::platform::net
