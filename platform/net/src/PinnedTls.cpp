// The pinned-certificate TLS context: the whole chain check is replaced by a comparison with the pin.
#include "quarro/platform/net/PinnedTls.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>

namespace quarro::platform::net {

namespace asio = boost::asio;

namespace {

// Reduces certificates to SHA-256 digests of their DER form and builds a client TLS context that
// judges the peer by comparing such digests. A pin comes from PEM text, DER bytes or a ready
// digest; make() stores it beside the context in one State, loads the identity if there is one,
// then registers the verify callback with a pointer to that State. During a handshake OpenSSL
// calls back with the peer's certificates, and the pin alone decides.
bool looksLikePem(std::string_view bytes) {
  const auto first = std::find_if(bytes.begin(), bytes.end(),
                                  [](char c) { return !std::isspace(static_cast<unsigned char>(c)); });
  return std::string_view(first, bytes.end()).starts_with("-----BEGIN");
}

asio::ssl::context::file_format formatOf(std::string_view bytes) {
  return looksLikePem(bytes) ? asio::ssl::context::pem : asio::ssl::context::asn1;
}

std::optional<Sha256Digest> digestOfDer(const unsigned char* der, std::size_t size) {
  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_Digest(der, size, digest.data(), &length, EVP_sha256(), nullptr) != 1 || length != digest.size())
    return std::nullopt;
  return digest;
}

std::optional<Sha256Digest> digestOfCert(X509* cert) {
  unsigned char* der = nullptr;
  // With der null, i2d_X509 allocates the buffer itself, so it has to be freed here once hashed.
  const int length = i2d_X509(cert, &der);
  if (length <= 0) return std::nullopt;
  auto digest = digestOfDer(der, static_cast<std::size_t>(length));
  OPENSSL_free(der);
  return digest;
}

}  // namespace

std::optional<PinnedCertificate> PinnedCertificate::fromPemOrDer(std::string_view bytes) {
  if (!looksLikePem(bytes))
    return fromDer({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  BIO* bio = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
  if (!bio) return std::nullopt;
  // Blocks of other types are skipped, so the first certificate in a bundle becomes the pin.
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  // A failed parse leaves entries in the thread's OpenSSL error queue, which a later TLS call
  // could take for its own failure.
  ERR_clear_error();
  if (!cert) return std::nullopt;
  auto digest = digestOfCert(cert);
  X509_free(cert);
  if (!digest) return std::nullopt;
  return fromSha256(*digest);
}

std::optional<PinnedCertificate> PinnedCertificate::fromDer(std::span<const std::uint8_t> der) {
  const unsigned char* p = der.data();
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  ERR_clear_error();
  if (!cert) return std::nullopt;
  // d2i_X509 moves p past what it parsed; if bytes follow the certificate, p stops short and no
  // pin is made.
  const bool whole = p == der.data() + der.size();
  X509_free(cert);
  if (!whole) return std::nullopt;
  auto digest = digestOfDer(der.data(), der.size());
  if (!digest) return std::nullopt;
  return fromSha256(*digest);
}

PinnedCertificate PinnedCertificate::fromSha256(const Sha256Digest& digest) {
  PinnedCertificate pin;
  pin.digest_ = digest;
  return pin;
}

bool PinnedCertificate::matches(std::span<const std::uint8_t> der) const {
  if (!digest_ || der.empty()) return false;
  const auto digest = digestOfDer(der.data(), der.size());
  return digest && *digest == *digest_;
}

// Lives on the heap because the verify callback keeps its address, which stays the same when the
// PinnedTlsContext is moved.
struct PinnedTlsContext::State {
  asio::ssl::context context{asio::ssl::context::tls_client};
  PinnedCertificate pin;

  // Stands in for OpenSSL's chain building: the peer passes when the leaf and every other certificate it
  // sent are the pinned one. No authority is consulted and the host name plays no part.
  static int verify(X509_STORE_CTX* store, void* arg) {
    const auto* self = static_cast<const State*>(arg);
    X509* leaf = X509_STORE_CTX_get0_cert(store);
    // The empty() test is needed: a failed hash yields nullopt, which would compare equal to the
    // nullopt of an empty pin.
    bool accepted = leaf && !self->pin.empty() && digestOfCert(leaf) == self->pin.sha256();
    if (STACK_OF(X509)* sent = X509_STORE_CTX_get0_untrusted(store)) {
      // Stops at the first mismatch, so a peer sending the pinned certificate plus its issuer is
      // refused.
      for (int i = 0; accepted && i < sk_X509_num(sent); ++i)
        accepted = digestOfCert(sk_X509_value(sent, i)) == self->pin.sha256();
    }
    X509_STORE_CTX_set_error(store, accepted ? X509_V_OK : X509_V_ERR_CERT_REJECTED);
    return accepted ? 1 : 0;
  }
};

std::expected<PinnedTlsContext, PinnedTlsError> PinnedTlsContext::make(
    const std::optional<TlsClientIdentity>& identity, PinnedCertificate pin) {
  auto state = std::make_unique<State>();
  state->pin = std::move(pin);
  auto& context = state->context;
  context.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                      asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                      asio::ssl::context::no_tlsv1_1 | asio::ssl::context::no_compression);
  SSL_CTX* native = context.native_handle();
  SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
  if (identity) {
    boost::system::error_code ec;
    // The certificate goes in before the key so that the pair can be compared below.
    context.use_certificate(asio::buffer(identity->certificate), formatOf(identity->certificate), ec);
    if (ec) return std::unexpected(PinnedTlsError{"use_certificate", ec.message()});
    context.use_private_key(asio::buffer(identity->privateKey), formatOf(identity->privateKey), ec);
    if (ec) return std::unexpected(PinnedTlsError{"use_private_key", ec.message()});
    // A key of another kind than the certificate's is stored beside it without complaint.
    if (SSL_CTX_check_private_key(native) != 1) {
      ERR_clear_error();
      return std::unexpected(PinnedTlsError{"use_private_key", "the key does not belong to the certificate"});
    }
  }
  // Without SSL_VERIFY_PEER a client handshake would carry on even after the callback returned 0.
  SSL_CTX_set_verify(native, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_cert_verify_callback(native, &State::verify, state.get());
  return PinnedTlsContext(std::move(state));
}

PinnedTlsContext::PinnedTlsContext(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Moving passes on only the State pointer, so references from native() and pin() stay valid; the
// moved-from object holds null, and neither accessor may be called on it.
PinnedTlsContext::PinnedTlsContext(PinnedTlsContext&&) noexcept = default;
PinnedTlsContext& PinnedTlsContext::operator=(PinnedTlsContext&&) noexcept = default;
PinnedTlsContext::~PinnedTlsContext() = default;

asio::ssl::context& PinnedTlsContext::native() noexcept {
  return state_->context;
}

const PinnedCertificate& PinnedTlsContext::pin() const noexcept {
  return state_->pin;
}

}  // namespace quarro::platform::net
