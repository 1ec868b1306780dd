// The host's half of every exchange. Both ports share one state under a mutex; "getservercert" blocks its
// own server thread until the PIN is known, as a real host waits for its user.
#include "quarro/testing/FakeHostApi.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "quarro/platform/foundation/Hex.hpp"
#include "quarro/platform/net/Http.hpp"
#include "quarro/platform/security/AesEcb.hpp"
#include "quarro/platform/security/Certificate.hpp"
#include "quarro/platform/security/RandomSource.hpp"
#include "quarro/platform/security/RsaPrivateKey.hpp"
#include "quarro/platform/security/SelfSignedCertificate.hpp"
#include "quarro/platform/security/Sha256.hpp"

namespace quarro::testing {

namespace security = platform::security;
using platform::foundation::hexDecode;
using platform::foundation::hexEncode;
using security::Bytes;

namespace {

using Elements = std::vector<std::pair<std::string, std::string>>;

// Plays a streaming host over two HTTP servers whose requests all end in Impl::answer, which logs
// them, checks trust and picks the handler. Pairing runs through getservercert, clientchallenge,
// serverchallengeresp, clientpairingsecret and finally pairchallenge over TLS; the steps leave in
// one shared Pairing what later ones need, and only the last adds the client to the paired list.
// Handlers take Impl's mutex for the paired list, the PIN, the log, the counters and the stream,
// while the options, key and certificate stay fixed after construction and are read without it.
Bytes bytesOf(const std::string& text) {
  return Bytes(text.begin(), text.end());
}
std::string textOf(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}
// Joins the parts in the order given, which matters because the results are hashed. Takes pointers
// to avoid copying the parts; none may be null.
Bytes concat(std::initializer_list<const Bytes*> parts) {
  Bytes out;
  for (const auto* part : parts) out.insert(out.end(), part->begin(), part->end());
  return out;
}
Bytes random16() {
  return *security::systemRandom().bytes(16);
}

// Names and texts are inserted as they are, so callers pass text that needs no escaping. An empty
// list gives a bare root element, as "/unpair" answers.
Reply xml(const Elements& elements) {
  std::string body = R"(<?xml version="1.0" encoding="utf-8"?>)"
                     "\n"
                     R"(<root status_code="200">)";
  for (const auto& [name, text] : elements) body += "<" + name + ">" + text + "</" + name + ">";
  body += "</root>";
  return Reply{200, {{"Content-Type", "application/xml"}}, body};
}

// A refusal is still status 200, so a client has to read "paired" to notice it. It does not pass
// through rewrite(), so configured rewrites leave it alone.
Reply notPaired() {
  return xml({{"paired", "0"}});
}

}  // namespace

struct FakeHostApi::Impl {
  Options options;
  // Declared before the certificate, because members are initialised in this order and the
  // certificate is made from this key.
  security::RsaPrivateKey key = *security::RsaPrivateKey::generate(2048);
  std::optional<security::RsaPrivateKey> otherKey;  // signs in place of `key` for forgedSignature
  security::Certificate certificate;
  std::string keyPem;
  std::unique_ptr<FakeHttpServer> http;
  std::unique_ptr<FakeHttpServer> https;

  mutable std::mutex mutex;
  std::condition_variable pinEntered;
  // Stays set after a pairing, so a later "getservercert" goes ahead at once with the same PIN.
  std::optional<std::string> pin;
  bool stopping = false;
  std::vector<std::string> paired;
  std::optional<std::uint16_t> filesPort;
  std::vector<RecordedRequest> log;
  int launches = 0;
  int cancels = 0;
  std::unique_ptr<FakeStreamHost> stream;

  // One pairing at a time.
  struct Pairing {
    // The first 16 bytes of SHA-256 over the salt followed by the PIN. Both sides derive it, so a
    // wrong PIN shows up as values that decrypt to nonsense.
    Bytes aesKey;
    std::string clientCertDer;
    Bytes clientCertSignature;
    // Hashed into the answer to the client's challenge and revealed, signed, one phrase later, so
    // the client can check that the host had settled on it beforehand.
    Bytes serverSecret;
    Bytes serverChallenge;
    // The client's counterpart: a hash received before the secret it covers, kept until
    // "clientpairingsecret" reveals that secret.
    Bytes clientHash;
    // Set by "clientpairingsecret" and required by "pairchallenge", so jumping straight to the
    // last phrase pairs nobody.
    bool secretChecked = false;
  };
  // A new "getservercert" replaces it whole, dropping whatever an earlier attempt had reached. It
  // remains after a successful pairing so that "/unpair" knows which client to remove.
  std::optional<Pairing> pairing;

  explicit Impl(Options o) : options(std::move(o)), certificate(makeCertificate(key, options.hostname)) {
    keyPem = *key.pkcs1Pem();
    // These three are copied out of the options because they change while the host runs; the
    // options themselves do not.
    paired = options.pairedClients;
    filesPort = options.filesPort;
    pin = options.pin;
    if (options.fault == PairingFault::forgedSignature) otherKey = *security::RsaPrivateKey::generate(2048);
  }

  // Valid from a day ago, so a client whose clock runs a little behind accepts it, and for 3650
  // days from now.
  static security::Certificate makeCertificate(const security::RsaPrivateKey& key, const std::string& name) {
    const auto now = std::chrono::system_clock::now();
    return *security::makeSelfSignedCertificate(
        key, {name, now - std::chrono::hours(24), now + std::chrono::hours(24 * 3650), 1});
  }

  // Lets go of the mutex before the request is handled, because the handlers lock it themselves
  // and it is not recursive.
  void remember(const RecordedRequest& r) {
    std::lock_guard lock(mutex);
    log.push_back(r);
  }

  // Applies the changes in their listed order, each to the result of the one before. With {paired,
  // "1"}, a change to "0" replaces the text, one without text removes the element, and one naming
  // another element appends it.
  Reply rewrite(const std::string& phrase, Elements elements) const {
    for (const auto& change : options.rewrites) {
      if (change.phrase != phrase) continue;
      auto at = std::find_if(elements.begin(), elements.end(),
                             [&](const auto& e) { return e.first == change.element; });
      if (!change.text) {
        if (at != elements.end()) elements.erase(at);
      } else if (at != elements.end()) {
        at->second = *change.text;
      } else {
        elements.emplace_back(change.element, *change.text);
      }
    }
    return xml(elements);
  }

  static std::optional<std::string> item(const RecordedRequest& r, const std::string& name) {
    for (auto& [key, value] : queryItems(r))
      if (key == name) return value;
    return std::nullopt;
  }

  // An empty certificate means the client presented none and never counts as paired.
  bool isPaired(const std::string& clientDer) const {
    std::lock_guard lock(mutex);
    return !clientDer.empty() && std::find(paired.begin(), paired.end(), clientDer) != paired.end();
  }

  Reply serverInfo(const RecordedRequest& r, bool overTls) const {
    bool known;
    std::optional<std::uint16_t> files;
    {
      std::lock_guard lock(mutex);
      // Over TLS the question is whether this very client is paired. The plain port has no
      // certificate to go by, so it reports 1 as soon as anyone is paired.
      known = overTls ? std::find(paired.begin(), paired.end(), r.clientCertificateDer) != paired.end()
                      : !paired.empty();
      files = filesPort;
    }
    Elements elements{{"hostname", options.hostname},
                      {"appversion", "7.1.431.-1"},
                      {"GfeVersion", "3.23.0.74"},
                      {"PairStatus", known ? "1" : "0"},
                      {"HttpsPort", std::to_string(https->port())}};
    if (files) elements.emplace_back("FilesPort", std::to_string(*files));
    elements.emplace_back("state", "HOST_SERVER_FREE");
    elements.emplace_back("ServerCodecModeSupport", "259");
    return xml(elements);
  }

  Reply pair(const RecordedRequest& r, bool overTls) {
    const std::string phrase = item(r, "phrase").value_or("");
    // Refuses both mismatches: "pairchallenge" on the plain port and any other phrase over TLS.
    if (overTls != (phrase == "pairchallenge")) return notPaired();
    // Passed on before the lock is taken, because getServerCert() locks the same mutex itself and
    // may wait on it for a long time.
    if (phrase == "getservercert") return getServerCert(r);
    std::unique_lock lock(mutex);
    // The later phrases have no key or client certificate to work with until "getservercert" has
    // succeeded.
    if (!pairing) return notPaired();
    Pairing& p = *pairing;
    if (phrase == "clientchallenge") {
      // Bad hex is turned into the same kind of failure as a failed decryption, so one check below
      // refuses both.
      auto sealed = hexDecode(item(r, "clientchallenge").value_or(""));
      auto challenge =
          sealed ? security::aes128EcbDecrypt(*sealed, p.aesKey) : std::unexpected(security::SecurityError{});
      if (!challenge || challenge->size() != 16) return notPaired();
      p.serverSecret = random16();
      p.serverChallenge = random16();
      const Bytes signature = certificate.signatureValue();
      // The hash ties together the client's challenge, the signature in the host's certificate and
      // the host's secret. Its 32 bytes plus the 16 of the host's challenge make 48, three whole
      // AES blocks, so no padding is needed.
      Bytes response = security::sha256(concat({&*challenge, &signature, &p.serverSecret}));
      response.insert(response.end(), p.serverChallenge.begin(), p.serverChallenge.end());
      auto answer = security::aes128EcbEncrypt(response, p.aesKey);
      // Only local values are used from here on, so the answer is built without holding the lock.
      lock.unlock();
      return rewrite(phrase, {{"paired", "1"}, {"challengeresponse", hexEncode(*answer)}});
    }
    if (phrase == "serverchallengeresp") {
      auto sealed = hexDecode(item(r, "serverchallengeresp").value_or(""));
      auto hash =
          sealed ? security::aes128EcbDecrypt(*sealed, p.aesKey) : std::unexpected(security::SecurityError{});
      // One SHA-256 hash, which is exactly two AES blocks. It cannot be checked yet, because the
      // client's secret is still unknown.
      if (!hash || hash->size() != 32) return notPaired();
      p.clientHash = *hash;
      // With forgedSignature the signature is well formed but comes from another key, so checking
      // it against the host's certificate fails.
      const auto& signer = otherKey ? *otherKey : key;
      Bytes secret = p.serverSecret;
      auto signature = signer.sign(secret);
      secret.insert(secret.end(), signature->begin(), signature->end());
      lock.unlock();
      return rewrite(phrase, {{"paired", "1"}, {"pairingsecret", hexEncode(secret)}});
    }
    if (phrase == "clientpairingsecret") {
      auto secret = hexDecode(item(r, "clientpairingsecret").value_or(""));
      auto client = security::Certificate::fromDer(bytesOf(p.clientCertDer));
      // 16 bytes of secret and a 256-byte signature, the size that a 2048-bit RSA key gives.
      // Another length is refused before the bytes are split.
      if (!secret || secret->size() != 16 + 256 || !client) return notPaired();
      const Bytes clientSecret(secret->begin(), secret->begin() + 16);
      const Bytes signature(secret->begin() + 16, secret->end());
      // Two separate proofs: the signature shows that the client holds its certificate's private
      // key, and the hash shows that it knew the host's challenge, and so the PIN, before
      // revealing its secret.
      const bool signedByClient = client->publicKey() && client->publicKey()->verify(clientSecret, signature);
      const bool hashMatches =
          security::sha256(concat({&p.serverChallenge, &p.clientCertSignature, &clientSecret})) ==
          p.clientHash;
      p.secretChecked = signedByClient && hashMatches;
      lock.unlock();
      return rewrite(phrase, {{"paired", p.secretChecked ? "1" : "0"}});
    }
    if (phrase == "pairchallenge") {
      // Returns before the client is added, so it stays unpaired although the earlier phrases
      // succeeded.
      if (options.fault == PairingFault::refuseChallenge) return Reply{.closeWithoutReply = true};
      // The certificate presented over TLS has to be the one sent in "getservercert", which ties
      // the connection to the pairing.
      const bool ok = p.secretChecked && r.clientCertificateDer == p.clientCertDer;
      if (ok) paired.push_back(p.clientCertDer);
      // Copied because another request may replace the pairing once the lock is released.
      const std::string client = p.clientCertDer;
      lock.unlock();
      // Called without the lock, so the callback may use methods of this host that take it, such
      // as pairedClients().
      if (ok && options.onPaired) options.onPaired(client);
      return rewrite(phrase, {{"paired", ok ? "1" : "0"}});
    }
    return notPaired();
  }

  Reply getServerCert(const RecordedRequest& r) {
    if (options.fault == PairingFault::busy) return rewrite("getservercert", {{"paired", "0"}});
    auto salt = hexDecode(item(r, "salt").value_or(""));
    auto pemHex = hexDecode(item(r, "clientcert").value_or(""));
    // The salt has to be 16 bytes. Bad input is refused before the wait, so it does not hold up a
    // server thread.
    if (!salt || salt->size() != 16 || !pemHex) return notPaired();
    auto client = security::Certificate::fromPem(textOf(*pemHex));
    if (!client) return notPaired();

    std::unique_lock lock(mutex);
    // Gives up when pinWait runs out without a PIN, and also when the host stops, even if a PIN is
    // there. The mutex is free during the wait, so other requests and enterPin() get through.
    if (!pinEntered.wait_for(lock, options.pinWait, [&] { return pin.has_value() || stopping; }) || stopping)
      return notPaired();
    std::string used = *pin;
    // Always differs from the real PIN: "1234" becomes "0000", and "0000" becomes "1111".
    if (options.fault == PairingFault::wrongPin) used = used == "0000" ? "1111" : "0000";
    Pairing p;
    Bytes seed = *salt;
    seed.insert(seed.end(), used.begin(), used.end());
    // SHA-256 gives 32 bytes and AES-128 takes 16, so the second half is cut off.
    p.aesKey = security::sha256(seed);
    p.aesKey.resize(16);
    p.clientCertDer = textOf(client->der());
    p.clientCertSignature = client->signatureValue();
    pairing = std::move(p);
    lock.unlock();
    return rewrite("getservercert",
                   {{"paired", "1"}, {"plaincert", hexEncode(security::asBytes(certificate.pem()))}});
  }

  Reply launch(const RecordedRequest& r) {
    std::map<std::string, std::string> items;
    // emplace keeps the first value when a name is repeated.
    for (auto& [name, value] : queryItems(r)) items.emplace(name, value);
    std::optional<std::string> url;
    if (options.launch) {
      url = options.launch(items);
    } else {
      auto key = hexDecode(items["rikey"]);
      FakeStreamHost::Options streamOptions;
      streamOptions.key = key.value_or(Bytes{});
      // A missing id counts as 0. A negative one wraps around: "-1" becomes 4294967295 in 32 bits.
      streamOptions.keyId =
          static_cast<std::uint32_t>(std::stoul(items["rikeyid"].empty() ? "0" : items["rikeyid"]));
      streamOptions.rtspEncrypted = options.rtspEncrypted;
      auto host = std::make_unique<FakeStreamHost>(streamOptions);
      // Started before its address is built, because the RTSP port is read from the running host.
      host->start();
      url = std::string(options.rtspEncrypted ? "rtspenc" : "rtsp") +
            "://127.0.0.1:" + std::to_string(host->rtspPort());
      std::lock_guard lock(mutex);
      // One stream at a time: the previous one is stopped before the new one takes its place and
      // destroys it.
      if (stream) stream->stop();
      stream = std::move(host);
    }
    {
      // Launches answered by options.launch are counted as well.
      std::lock_guard lock(mutex);
      ++launches;
    }
    return xml({{"sessionUrl0", url.value_or("")}, {"gamesession", "1"}});
  }

  Reply cancel() {
    std::lock_guard lock(mutex);
    // Counted even when there is no stream to stop.
    ++cancels;
    if (stream) stream->stop();
    return xml({{"cancel", "1"}});
  }

  Reply answer(const RecordedRequest& r, bool overTls) {
    // Logged before any check, so refused requests appear in requests() too.
    remember(r);
    if (r.path == "/serverinfo") {
      // An unpaired client gets a closed connection over TLS, not an answer with PairStatus 0; the
      // plain port answers everyone.
      if (overTls && !isPaired(r.clientCertificateDer)) return Reply{.closeWithoutReply = true};
      return serverInfo(r, overTls);
    }
    // Placed before the general trust check below, because a client sending "pairchallenge" over
    // TLS is not paired yet.
    if (r.path == "/pair") return pair(r, overTls);
    if (r.path == "/unpair") {
      std::lock_guard lock(mutex);
      // Removes every copy of the last pairing's client, since pairing twice adds it twice.
      // Clients trusted from the start stay, unless it is one of them.
      if (pairing) std::erase(paired, pairing->clientCertDer);
      pairing.reset();
      return xml({});
    }
    if (!overTls) return Reply{.status = 404, .body = "<root status_code=\"404\"/>"};
    // Everything below needs a paired client, so a new route for paired clients only belongs after
    // this line.
    if (!isPaired(r.clientCertificateDer)) return Reply{.closeWithoutReply = true};
    if (r.path == "/applist") {
      // Built by hand, because each app is an element with children and xml() writes only a flat
      // list.
      std::string body = R"(<?xml version="1.0" encoding="utf-8"?><root status_code="200">)";
      for (const auto& [id, title] : options.apps)
        body += "<App><IsHdrSupported>0</IsHdrSupported><AppTitle>" + title + "</AppTitle><ID>" + id +
                "</ID></App>";
      body += "</root>";
      return Reply{200, {{"Content-Type", "application/xml"}}, body};
    }
    if (r.path == "/launch") return launch(r);
    if (r.path == "/cancel") return cancel();
    return Reply{.status = 404, .body = "<root status_code=\"404\"/>"};
  }
};

FakeHostApi::FakeHostApi() : FakeHostApi(Options{}) {}

FakeHostApi::FakeHostApi(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {
  impl_->http = std::make_unique<FakeHttpServer>();
  // TLS uses the certificate that "getservercert" hands out, so a client can pin the one and
  // recognise it in the other.
  TestCertificates own{"", impl_->certificate.pem(), impl_->keyPem};
  impl_->https = std::make_unique<FakeHttpServer>(
      FakeHttpServer::Options{.tls = true, .certificates = own, .requestClientCertificate = true});
  // The routes hold a plain pointer to Impl, which stays valid because Impl lives on the heap and
  // owns the servers.
  impl_->http->route("*", "/**",
                     [impl = impl_.get()](const RecordedRequest& r) { return impl->answer(r, false); });
  impl_->https->route("*", "/**",
                      [impl = impl_.get()](const RecordedRequest& r) { return impl->answer(r, true); });
}

FakeHostApi::~FakeHostApi() {
  stop();
}

void FakeHostApi::start() {
  impl_->http->start();
  impl_->https->start();
}

void FakeHostApi::stop() {
  {
    // Set under the mutex, so a waiting thread cannot miss it between testing its condition and
    // going to sleep. The lock is released before the servers stop, because a handler that is
    // still running may need it to finish.
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;  // wakes a waiting "getservercert"
  }
  impl_->pinEntered.notify_all();
  impl_->http->stop();
  impl_->https->stop();
  std::lock_guard lock(impl_->mutex);
  if (impl_->stream) impl_->stream->stop();
}

std::uint16_t FakeHostApi::httpPort() const {
  return impl_->http->port();
}
std::uint16_t FakeHostApi::httpsPort() const {
  return impl_->https->port();
}

// May come before or during the wait in "getservercert"; a later PIN replaces an earlier one.
void FakeHostApi::enterPin(const std::string& pin) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->pin = pin;
  }
  impl_->pinEntered.notify_all();
}

std::string FakeHostApi::certificateDer() const {
  return textOf(impl_->certificate.der());
}

std::string FakeHostApi::certificatePem() const {
  return impl_->certificate.pem();
}

std::string FakeHostApi::keyPem() const {
  return impl_->keyPem;
}

void FakeHostApi::setFilesPort(std::optional<std::uint16_t> port) {
  std::lock_guard lock(impl_->mutex);
  impl_->filesPort = port;
}

std::vector<std::string> FakeHostApi::pairedClients() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->paired;
}

// Also drops the clients trusted from the start. A pairing in progress is kept and can still be
// completed.
void FakeHostApi::forgetClients() {
  std::lock_guard lock(impl_->mutex);
  impl_->paired.clear();
}

std::vector<RecordedRequest> FakeHostApi::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

std::vector<RecordedRequest> FakeHostApi::httpsRequests() const {
  return impl_->https->requests();
}

std::uint64_t FakeHostApi::httpsConnections() const {
  return impl_->https->connectionsAccepted();
}

// Turns "a=1&b&c=x%20y" into (a, 1), (b, empty) and (c, "x y"). Repeated names are all kept, and a
// name or value that cannot be decoded becomes empty.
std::vector<std::pair<std::string, std::string>> FakeHostApi::queryItems(const RecordedRequest& request) {
  std::vector<std::pair<std::string, std::string>> items;
  std::string_view rest = request.query;
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const std::string_view piece = rest.substr(0, amp);
    // After the last piece the rest is empty, which ends the loop, so a trailing "&" adds no item.
    rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
    // Only the first "=" separates, so "k=a=b" gives the value "a=b".
    const auto eq = piece.find('=');
    const auto name = platform::net::percentDecode(piece.substr(0, eq));
    const auto value = eq == std::string_view::npos ? std::optional<std::string>("")
                                                    : platform::net::percentDecode(piece.substr(eq + 1));
    items.emplace_back(name.value_or(""), value.value_or(""));
  }
  return items;
}

// The host keeps ownership: the pointer is good only until the next launch replaces the stream or
// this object is destroyed.
FakeStreamHost* FakeHostApi::streamHost() {
  std::lock_guard lock(impl_->mutex);
  return impl_->stream.get();
}

int FakeHostApi::launches() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->launches;
}

int FakeHostApi::cancels() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->cancels;
}

}  // namespace quarro::testing
