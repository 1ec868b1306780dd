// PIN pairing against the fake host over real sockets: a whole pairing, then each way a host can refuse or
// answer wrongly, each followed by one "/unpair" and never by a pairing that goes on.
#include <gtest/gtest.h>

#include "quarro/platform/security/ScriptedRandomSource.hpp"

#include "HostTestSupport.hpp"
#include "quarro/testing/FakeHostApi.hpp"
#include "streaming/host/HostCrypto.hpp"
#include "streaming/host/PairingManager.hpp"

namespace quarro::app {
namespace {

using quarro::testing::FakeHostApi;
using Fault = FakeHostApi::PairingFault;
using Step = PairingPhase::Step;
using Bytes = HostIdentity::Bytes;

// Runs PairingManager::pair() against a FakeHostApi on the loopback address and compares what both
// sides saw. pairWith starts the pairing on the main executor, drives it until an outcome arrives,
// and hands the shown PIN to the host on the way. It copies the results into a Run because client
// and manager end with the function. The host's recorded requests then tell how far the exchange
// got. A host has to have been started before pairWith reads its ports.
std::string ours() {
  const auto& der = hosttest::identity()->certDER();
  return std::string(der.begin(), der.end());
}

Bytes hostCertificate(const FakeHostApi& host) {
  const std::string der = host.certificateDer();
  return Bytes(der.begin(), der.end());
}

// Reduces each request to its path and, if there is one, its phrase, so the order of the exchange
// compares as plain text: "/pair getservercert" for the first step, a bare "/unpair" for the last
// one after a failure.
std::vector<std::string> phrasesSent(const FakeHostApi& host) {
  std::vector<std::string> out;
  for (const auto& request : host.requests()) {
    std::string phrase;
    for (const auto& [name, value] : FakeHostApi::queryItems(request))
      if (name == "phrase") phrase = value;
    out.push_back(request.path + (phrase.empty() ? "" : " " + phrase));
  }
  return out;
}

struct Run {
  std::expected<void, PairingError> outcome;
  std::vector<Step> steps;  // every distinct phase seen while it ran
  std::string pin;
  // The certificate as the manager holds it. The field below is the one set on the HTTP client,
  // kept apart so tests can check that the two agree.
  std::optional<Bytes> serverCertDER;
  std::optional<Bytes> pinned;
};

// The PIN reaches the host the way the user types it: once the manager shows it.
Run pairWith(FakeHostApi& host,
             platform::security::RandomSource& random = platform::security::systemRandom()) {
  HostHTTPClient client("127.0.0.1", host.httpPort(), host.httpsPort(), hosttest::identity());
  PairingManager manager(client, hosttest::identity(), random);
  Run run;
  bool entered = false;
  auto& main = platform::dispatch::MainExecutor::shared();
  std::optional<std::expected<void, PairingError>> outcome;
  // The task refers to the manager and the outcome by reference, so it has to finish before this
  // function returns.
  platform::dispatch::spawn(main.executor(),
                            [&]() -> platform::dispatch::Async<void> { outcome = co_await manager.pair(); });
  // The condition also does the watching: it samples the phase whenever it is evaluated. A phase
  // that comes and goes between two samples is missed, so tests should not count on a complete
  // list of steps.
  EXPECT_TRUE(streamtest::driveUntil(main, [&] {
    const Step step = manager.phase.get().step;
    if (run.steps.empty() || run.steps.back() != step) run.steps.push_back(step);
    // The manager still shows its PIN after the host has it, so without the flag it would be
    // entered again at every sample.
    if (!entered && !manager.pin.get().empty()) {
      host.enterPin(manager.pin.get());
      entered = true;
    }
    return outcome.has_value();
  }));
  // Without an outcome the expectation above has already failed; the network error then just fills
  // the field.
  run.outcome = outcome.value_or(std::unexpected(PairingError::network));
  run.pin = manager.pin.get();
  run.serverCertDER = manager.serverCertDER();
  run.pinned = client.pinnedServerCertDER;
  // Holds for good and bad runs alike: the published phase has to agree with the value pair()
  // returned.
  EXPECT_EQ(manager.phase.get(),
            run.outcome ? PairingPhase::at(Step::paired) : PairingPhase::failed(run.outcome.error()));
  return run;
}

TEST(PairingManager, PairsAndPinsTheHostCertificate) {
  FakeHostApi host;
  host.start();
  const auto run = pairWith(host);
  ASSERT_TRUE(run.outcome) << static_cast<int>(run.outcome.error());
  EXPECT_EQ(run.pin.size(), 4u);
  EXPECT_EQ(run.steps.back(), Step::paired);
  EXPECT_EQ(run.serverCertDER, hostCertificate(host));
  EXPECT_EQ(run.pinned, run.serverCertDER);
  EXPECT_EQ(host.pairedClients(), std::vector<std::string>{ours()});
  // A pairing that succeeds sends these five phases once, in this order, and no "/unpair".
  EXPECT_EQ(
      phrasesSent(host),
      (std::vector<std::string>{"/pair getservercert", "/pair clientchallenge", "/pair serverchallengeresp",
                                "/pair clientpairingsecret", "/pair pairchallenge"}));
  // The first request names this computer's client and carries our certificate as hexadecimal PEM.
  const auto items = FakeHostApi::queryItems(host.requests().front());
  // The items are checked by position, so their order is part of the test.
  ASSERT_GE(items.size(), 7u);
  EXPECT_EQ(items[2], (std::pair<std::string, std::string>{"phrase", "getservercert"}));
  EXPECT_EQ(items[3], (std::pair<std::string, std::string>{"devicename", "Quarro"}));
  EXPECT_EQ(items[4], (std::pair<std::string, std::string>{"updateState", "1"}));
  EXPECT_EQ(items[5].second.size(), 32u);
  const auto pem = HostCrypto::hexDecode(items[6].second);
  ASSERT_TRUE(pem);
  EXPECT_EQ(std::string(pem->begin(), pem->end()),
            HostIdentity::pem(hosttest::identity()->certDER(), "CERTIFICATE"));
  // Only the last exchange went over TLS, showing our certificate.
  ASSERT_EQ(host.httpsRequests().size(), 1u);
  EXPECT_EQ(host.httpsRequests()[0].clientCertificateDer, ours());
}

TEST(PairingManager, ADrawnSevenIsThePin0007) {
  EXPECT_EQ(PairingManager::formatPin(7), "0007");
  // Salt, the PIN draw (7), then challenge and secret.
  Bytes script(16 + 4 + 32, 0x22);
  std::fill(script.begin(), script.begin() + 16, 0x11);
  // The 7 sits in the last of the four bytes, so the draw is read with its most significant byte
  // first; read the other way round it would be 117,440,512.
  script[16] = script[17] = script[18] = 0;
  script[19] = 7;
  platform::security::ScriptedRandomSource random(script);
  FakeHostApi host;
  host.start();
  const auto run = pairWith(host, random);
  EXPECT_EQ(run.pin, "0007");
  EXPECT_TRUE(run.outcome);  // the host derived its key from the same four characters
}

TEST(PairingManager, EachFailureEndsWithItsErrorAfterOneUnpair) {
  using Rewrite = FakeHostApi::Options::Rewrite;
  // Two whole AES blocks pass the hexadecimal and block checks, so the refusal has to come from
  // the length of the decrypted answer.
  const std::string hex32(64, 'a');  // decrypts to 32 bytes
  const std::string hex17(34, 'a');  // not whole blocks
  // 542 digits decode without trouble to 271 bytes, so this case is about the length of the
  // secret, not its spelling.
  const std::string hex271(542, 'b');
  struct Case {
    const char* name;
    Fault fault;
    std::vector<Rewrite> rewrites;
    PairingError error;
    std::size_t exchanges;  // "/pair" requests before "/unpair"
  };
  // The count includes the exchange that fails: a wrong PIN is noticed after the third answer, so
  // the host sees three "/pair" requests and one "/unpair". A rewrite without a value stands for a
  // missing element. A certificate that is missing or empty means a busy host, while one that is
  // there but unreadable is a bad response.
  const std::vector<Case> cases = {
      {"busy host", Fault::busy, {}, PairingError::hostBusy, 1},
      {"no certificate",
       Fault::none,
       {{"getservercert", "plaincert", std::nullopt}},
       PairingError::hostBusy,
       1},
      {"empty certificate", Fault::none, {{"getservercert", "plaincert", ""}}, PairingError::hostBusy, 1},
      {"certificate not hex",
       Fault::none,
       {{"getservercert", "plaincert", "zz"}},
       PairingError::badResponse,
       1},
      {"certificate not PEM",
       Fault::none,
       {{"getservercert", "plaincert", "414243"}},
       PairingError::badResponse,
       1},
      {"wrong PIN", Fault::wrongPin, {}, PairingError::wrongPin, 3},
      {"forged signature", Fault::forgedSignature, {}, PairingError::mitm, 3},
      {"challenge not paired",
       Fault::none,
       {{"clientchallenge", "paired", "0"}},
       PairingError::badResponse,
       2},
      {"challenge missing",
       Fault::none,
       {{"clientchallenge", "challengeresponse", std::nullopt}},
       PairingError::badResponse,
       2},
      {"challenge of 32 bytes",
       Fault::none,
       {{"clientchallenge", "challengeresponse", hex32}},
       PairingError::badResponse,
       2},
      {"challenge not whole blocks",
       Fault::none,
       {{"clientchallenge", "challengeresponse", hex17}},
       PairingError::badResponse,
       2},
      {"secret of 271 bytes",
       Fault::none,
       {{"serverchallengeresp", "pairingsecret", hex271}},
       PairingError::badResponse,
       3},
      {"secret not hex",
       Fault::none,
       {{"serverchallengeresp", "pairingsecret", "xy"}},
       PairingError::badResponse,
       3},
      {"client secret refused",
       Fault::none,
       {{"clientpairingsecret", "paired", "0"}},
       PairingError::badResponse,
       4},
      {"challenge over TLS refused",
       Fault::none,
       {{"pairchallenge", "paired", "0"}},
       PairingError::badResponse,
       5},
      {"TLS cut", Fault::refuseChallenge, {}, PairingError::network, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHostApi::Options options;
    options.fault = c.fault;
    options.rewrites = c.rewrites;
    // Every case gets its own host, because faults are fixed at construction and the requests are
    // counted from the start.
    FakeHostApi host(options);
    host.start();
    const auto run = pairWith(host);
    ASSERT_FALSE(run.outcome);
    EXPECT_EQ(run.outcome.error(), c.error);
    const auto sent = phrasesSent(host);
    ASSERT_EQ(sent.size(), c.exchanges + 1);
    EXPECT_EQ(sent.back(), "/unpair");
    // Zero is a position: the query has to begin with "uniqueid=", not merely contain it.
    EXPECT_EQ(host.requests().back().query.find("uniqueid="), 0u);
    // This also covers the failures in the fifth exchange, which come after the client's secret
    // was accepted.
    EXPECT_TRUE(host.pairedClients().empty());
    // A certificate received before the failure stays pinned.
    if (c.exchanges >= 2) {
      // With a single exchange the pairing already failed at the certificate step, so there is
      // none to compare.
      EXPECT_EQ(run.serverCertDER, hostCertificate(host));
      EXPECT_EQ(run.pinned, run.serverCertDER);
    }
  }
}

TEST(PairingManager, AnUnreachableHostIsANetworkFailure) {
  FakeHostApi host;
  host.start();
  // The port is noted while the host runs and used after it has stopped, so the connection finds
  // no host to answer it.
  const auto port = host.httpPort();
  host.stop();
  HostHTTPClient client("127.0.0.1", port, 1, hosttest::identity());
  PairingManager manager(client, hosttest::identity());
  const auto outcome = hosttest::run(manager.pair());
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), PairingError::network);
  EXPECT_EQ(manager.phase.get(), PairingPhase::failed(PairingError::network));
  EXPECT_FALSE(manager.serverCertDER());
}

}  // namespace
}  // namespace quarro::app
