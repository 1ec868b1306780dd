// The pinned TLS context against a real TLS server on loopback that asks for a client certificate.
#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <future>
#include <thread>

#include "quarro/platform/net/PinnedTls.hpp"
#include "quarro/testing/TestIdentity.hpp"

namespace quarro::platform::net {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using quarro::testing::TestIdentity;

// The iterator pair fixes the length, so zero bytes inside DER survive the conversion.
std::string asText(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

// Re-encodes a PEM key as DER, so the DER identity test uses the same key pair as the PEM tests.
// The input has to be a readable private key.
std::string keyDer(const std::string& keyPem) {
  BIO* bio = BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  // A null output pointer makes i2d_PrivateKey allocate the buffer, which is copied into the
  // string and then released with OPENSSL_free.
  unsigned char* der = nullptr;
  const int length = i2d_PrivateKey(key, &der);
  std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
  OPENSSL_free(der);
  EVP_PKEY_free(key);
  return out;
}

// What the server saw of one connection.
struct Seen {
  bool handshook = false;
  std::optional<std::vector<std::uint8_t>> clientCertDer;
  std::optional<std::string> serverName;
};

// Accepts one connection, asks for (but does not require) a client certificate, says "hi" and closes.
class OneShotTlsServer {
 public:
  // The context is complete before the thread starts, since serve() uses it. acceptor_ is already
  // listening by then, so a client may connect before accept() runs. A non-null extraChainCert is
  // sent after the leaf.
  explicit OneShotTlsServer(const TestIdentity& identity, const TestIdentity* extraChainCert = nullptr) {
    tls_.use_certificate(asio::buffer(identity.certPem), asio::ssl::context::pem);
    tls_.use_private_key(asio::buffer(identity.keyPem), asio::ssl::context::pem);
    if (extraChainCert) {
      BIO* bio =
          BIO_new_mem_buf(extraChainCert->certPem.data(), static_cast<int>(extraChainCert->certPem.size()));
      X509* extra = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
      BIO_free(bio);
      SSL_CTX_add_extra_chain_cert(tls_.native_handle(), extra);  // takes ownership
    }
    // verify_peer requests a certificate, but without fail_if_no_peer_cert a client may send none.
    // The callback accepts whatever arrives, because no CA is loaded here that could vouch for the
    // test identities.
    tls_.set_verify_mode(asio::ssl::verify_peer);
    tls_.set_verify_callback([](bool, asio::ssl::verify_context&) { return true; });
    thread_ = std::thread([this] { serve(); });
  }
  // The thread has to be joined before the members it uses go away; destroying a joinable
  // std::thread would also terminate the process.
  ~OneShotTlsServer() {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    thread_.join();
  }

  // The acceptor binds to port 0, so the system picks a free port and this reads it back.
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  // Blocks until serve() has stored its result. A promise hands out its future once, so a second
  // call would throw; a test that needs several fields keeps the returned value in a local.
  Seen seen() { return result_.get_future().get(); }

 private:
  void serve() {
    Seen seen;
    boost::system::error_code ec;
    tcp::socket socket(io_);
    acceptor_.accept(socket, ec);
    if (!ec) {
      asio::ssl::stream<tcp::socket> stream(std::move(socket), tls_);
      stream.handshake(asio::ssl::stream_base::server, ec);
      // Recorded now, because the write and shutdown below overwrite ec.
      seen.handshook = !ec;
      if (const char* name = SSL_get_servername(stream.native_handle(), TLSEXT_NAMETYPE_host_name)) {
        seen.serverName = name;
      }
      // get1 returns an owned reference, hence the X509_free below; null means no certificate
      // arrived.
      if (X509* peer = SSL_get1_peer_certificate(stream.native_handle())) {
        unsigned char* der = nullptr;
        const int length = i2d_X509(peer, &der);
        seen.clientCertDer.emplace(der, der + length);
        OPENSSL_free(der);
        X509_free(peer);
      }
      if (!ec) {
        asio::write(stream, asio::buffer(std::string_view("hi")), ec);
        stream.shutdown(ec);
      }
    }
    // Reached even when accept or the handshake fails, so a caller waiting in seen() is released.
    result_.set_value(std::move(seen));
  }

  asio::io_context io_;
  asio::ssl::context tls_{asio::ssl::context::tls_server};
  tcp::acceptor acceptor_{io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  std::promise<Seen> result_;
  std::thread thread_;
};

// Connects with the context and reads the server's greeting; the handshake's error when it fails.
boost::system::error_code talk(PinnedTlsContext& context, std::uint16_t port,
                               std::string* greeting = nullptr) {
  asio::io_context io;
  asio::ssl::stream<tcp::socket> stream(io, context.native());
  boost::system::error_code ec;
  stream.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
  if (ec) return ec;
  stream.handshake(asio::ssl::stream_base::client, ec);
  if (ec) return ec;
  // asio::read waits for the whole buffer, so its size has to equal the two bytes of "hi"; a
  // larger one would end in an error when the server closes.
  std::string got(2, '\0');
  asio::read(stream, asio::buffer(got), ec);
  if (greeting) *greeting = got;
  return ec;
}

struct Identities {
  TestIdentity server = TestIdentity::make("pinned-host");
  TestIdentity client = TestIdentity::make("this-computer", TestIdentity::Key::rsa2048);
  TestIdentity stranger = TestIdentity::make("pinned-host");  // same name, other certificate
};

// Built on first use and then shared, so the certificates and keys stay the same across the tests
// of one run.
const Identities& identities() {
  static const Identities ids;
  return ids;
}

TEST(PinnedTls, APeerWithThePinnedCertificatePassesWhateverFormThePinTakes) {
  const auto& ids = identities();
  // The same certificate as PEM, as DER text, as DER bytes and as a SHA-256 digest taken from a
  // DER pin.
  const std::optional<PinnedCertificate> pins[] = {
      PinnedCertificate::fromPemOrDer(ids.server.certPem),
      PinnedCertificate::fromPemOrDer(asText(ids.server.certDer)),
      PinnedCertificate::fromDer(ids.server.certDer),
      PinnedCertificate::fromSha256(*PinnedCertificate::fromDer(ids.server.certDer)->sha256()),
  };
  for (const auto& pin : pins) {
    ASSERT_TRUE(pin.has_value());
    auto context = PinnedTlsContext::make(TlsClientIdentity{ids.client.certPem, ids.client.keyPem}, *pin);
    ASSERT_TRUE(context.has_value()) << context.error().message();
    OneShotTlsServer server(ids.server);
    std::string greeting;
    EXPECT_FALSE(talk(*context, server.port(), &greeting));
    EXPECT_EQ(greeting, "hi");
    const Seen seen = server.seen();
    EXPECT_TRUE(seen.handshook);
    ASSERT_TRUE(seen.clientCertDer.has_value()) << "our certificate is presented";
    EXPECT_EQ(*seen.clientCertDer, ids.client.certDer);
    EXPECT_FALSE(seen.serverName.has_value()) << "no server name is sent";
  }
}

TEST(PinnedTls, AnyOtherCertificateOrNoPinFailsTheHandshake) {
  const auto& ids = identities();
  std::vector<std::uint8_t> oneByteOff = ids.server.certDer;
  // Flipping the lowest bit of the last byte, 0x3a to 0x3b for instance, leaves the DER lengths
  // intact, so fromDer still accepts it and the mismatch surfaces in the handshake.
  oneByteOff.back() ^= 0x01;
  struct Case {
    const char* what;
    PinnedCertificate pin;
    const TestIdentity* extraChainCert;
  } cases[] = {
      {"another certificate with the same name", *PinnedCertificate::fromDer(ids.stranger.certDer), nullptr},
      {"a certificate one byte off", *PinnedCertificate::fromDer(oneByteOff), nullptr},
      {"no pin at all", PinnedCertificate(), nullptr},
      {"the pinned leaf with a second certificate in its chain",
       *PinnedCertificate::fromDer(ids.server.certDer), &ids.stranger},
  };
  // In the first three cases the pin is wrong or absent. In the last the pin fits the leaf, so the
  // additional certificate alone has to cause the failure.
  for (const auto& c : cases) {
    auto context = PinnedTlsContext::make(TlsClientIdentity{ids.client.certPem, ids.client.keyPem}, c.pin);
    ASSERT_TRUE(context.has_value());
    OneShotTlsServer server(ids.server, c.extraChainCert);
    EXPECT_TRUE(talk(*context, server.port())) << c.what;
    // The client checks the certificate before sending its Finished message, so its refusal also
    // keeps the server's handshake from completing.
    EXPECT_FALSE(server.seen().handshook) << c.what;
  }
}

TEST(PinnedTls, WithoutAnIdentityTheServerSeesNoClientCertificate) {
  const auto& ids = identities();
  auto context = PinnedTlsContext::make(std::nullopt, *PinnedCertificate::fromDer(ids.server.certDer));
  ASSERT_TRUE(context.has_value());
  OneShotTlsServer server(ids.server);
  EXPECT_FALSE(talk(*context, server.port()));
  const Seen seen = server.seen();
  EXPECT_TRUE(seen.handshook);
  EXPECT_FALSE(seen.clientCertDer.has_value());
}

TEST(PinnedTls, TakesTheIdentityAsDerToo) {
  const auto& ids = identities();
  auto context =
      PinnedTlsContext::make(TlsClientIdentity{asText(ids.client.certDer), keyDer(ids.client.keyPem)},
                             *PinnedCertificate::fromDer(ids.server.certDer));
  ASSERT_TRUE(context.has_value()) << context.error().message();
  OneShotTlsServer server(ids.server);
  EXPECT_FALSE(talk(*context, server.port()));
  const Seen seen = server.seen();
  ASSERT_TRUE(seen.clientCertDer.has_value());
  EXPECT_EQ(*seen.clientCertDer, ids.client.certDer);
}

TEST(PinnedTls, AnIdentityThatCannotBeInstalledIsRefusedWithItsStep) {
  const auto& ids = identities();
  // The first two cases fail on the certificate, once as plain garbage and once inside PEM
  // markers. The last pairs two well-formed halves that don't belong together, which is reported
  // at the key step.
  struct Case {
    TlsClientIdentity identity;
    std::string step;
  } cases[] = {
      {{"garbage", ids.client.keyPem}, "use_certificate"},
      {{"-----BEGIN CERTIFICATE-----\nnonsense\n-----END CERTIFICATE-----\n", ids.client.keyPem},
       "use_certificate"},
      {{ids.client.certPem, "not a key"}, "use_private_key"},
      {{ids.client.certPem, ids.server.keyPem},
       "use_private_key"},  // a key that belongs to another certificate
  };
  for (const auto& c : cases) {
    auto context = PinnedTlsContext::make(c.identity, *PinnedCertificate::fromDer(ids.server.certDer));
    ASSERT_FALSE(context.has_value()) << c.step;
    EXPECT_EQ(context.error().step, c.step);
    EXPECT_FALSE(context.error().reason.empty());
  }
}

TEST(PinnedTls, ReadsOnlyWholeCertificatesAsPins) {
  const auto& ids = identities();
  // One byte short and one byte too long: a pin has to be exactly one DER certificate, so leftover
  // input is refused like a cut-off one.
  std::vector<std::uint8_t> truncated(ids.server.certDer.begin(), ids.server.certDer.end() - 1);
  std::vector<std::uint8_t> trailing = ids.server.certDer;
  trailing.push_back(0);
  EXPECT_FALSE(PinnedCertificate::fromDer(truncated));
  EXPECT_FALSE(PinnedCertificate::fromDer(trailing));
  EXPECT_FALSE(PinnedCertificate::fromPemOrDer(""));
  EXPECT_FALSE(
      PinnedCertificate::fromPemOrDer("-----BEGIN CERTIFICATE-----\nnonsense\n-----END CERTIFICATE-----\n"));
  EXPECT_TRUE(PinnedCertificate::fromPemOrDer("\n" + ids.server.certPem));
  EXPECT_TRUE(PinnedCertificate::fromDer(ids.server.certDer)->matches(ids.server.certDer));
  EXPECT_FALSE(PinnedCertificate::fromDer(ids.server.certDer)->matches(ids.stranger.certDer));
  // A default-constructed pin matches nothing; the no-pin handshake case shows the same rule end
  // to end.
  EXPECT_FALSE(PinnedCertificate().matches(ids.server.certDer));
}

}  // namespace
}  // namespace quarro::platform::net
