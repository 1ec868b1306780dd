/*
 * Looks for a newer release at the configured feed and puts it in place of the program's file.
 * checkForUpdates turns the feed's answer into an UpdateOffer, compares versions and keeps a newer
 * one in offer_; install downloads that offer, verifies it and writes it. A check has to come
 * first, since install runs only in the available state. Both move the state through settle before
 * they wait on the network, so an overlapping call is turned away by the guard at its start.
 */
#include "shell/AppUpdater.hpp"

#include <charconv>

#include <nlohmann/json.hpp>
#include "quarro/Version.hpp"
#include "quarro/platform/foundation/AtomicFile.hpp"
#include "quarro/platform/foundation/Base64.hpp"
#include "quarro/platform/log/Logger.hpp"

namespace quarro::app {

namespace security = platform::security;

namespace {

const platform::log::Logger& logger() {
  static const platform::log::Logger log("app.quarro.shell", "updates");
  return log;
}

// Reads "1.2.3" as {1, 2, 3}. The whole text has to fit: an empty string, a trailing dot as in
// "1.2.", a suffix as in "1.2-beta" and a number too large for unsigned long all give none.
std::optional<std::vector<unsigned long>> versionNumbers(std::string_view text) {
  std::vector<unsigned long> out;
  while (true) {
    unsigned long n = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (error != std::errc() || end == text.data()) return std::nullopt;
    out.push_back(n);
    text.remove_prefix(std::size_t(end - text.data()));
    if (text.empty()) return out;
    if (text.front() != '.') return std::nullopt;
    text.remove_prefix(1);
  }
}

bool isWebUrl(std::string_view url) {
  return url.starts_with("https://") || url.starts_with("http://");
}

}  // namespace

std::optional<UpdateSettings> UpdateSettings::fromEnvironment(const EnvironmentLookup& lookup) {
  const char* feed = lookup(feedVariable);
  const char* key = lookup(publicKeyVariable);
  if (!feed || !*feed || !key || !*key) return std::nullopt;
  if (!isWebUrl(feed)) {
    logger().warning("the update feed is not an http(s) address; updates stay off");
    return std::nullopt;
  }
  auto raw = platform::foundation::base64Decode(key);
  // Text that is not Base64 is turned into the same kind of error as bytes that make no key, so
  // one check below handles both.
  auto publicKey =
      raw ? security::Ed25519PublicKey::fromRaw(security::asBytes(*raw))
          : std::unexpected(security::SecurityError{security::SecurityErrorCode::invalidKey, ""});
  if (!publicKey) {
    logger().warning("the update key is not a Base64 Ed25519 public key; updates stay off");
    return std::nullopt;
  }
  return UpdateSettings{feed, *publicKey};
}

std::optional<UpdateOffer> UpdateOffer::fromJson(std::string_view text) {
  // With exceptions turned off, malformed text gives a discarded value, which is not an object and
  // so ends here too.
  auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  UpdateOffer offer;
  for (auto [key, field] : {std::pair{"version", &offer.version}, std::pair{"url", &offer.url},
                            std::pair{"signature", &offer.signature}}) {
    auto it = json.find(key);
    if (it == json.end() || !it->is_string() || it->get<std::string>().empty()) return std::nullopt;
    *field = it->get<std::string>();
  }
  if (!versionNumbers(offer.version) || !isWebUrl(offer.url)) return std::nullopt;
  return offer;
}

bool isNewerVersion(std::string_view candidate, std::string_view current) {
  auto a = versionNumbers(candidate), b = versionNumbers(current);
  if (!a || !b) return false;
  // The shorter version is padded with zeros, so "1.2" against "1.2.0" compares equal and is not
  // newer, while {0, 10, 0} beats {0, 9, 1} at the second number.
  auto n = std::max(a->size(), b->size());
  a->resize(n);
  b->resize(n);
  return *a > *b;
}

AppUpdater::AppUpdater(std::optional<UpdateSettings> settings, std::filesystem::path program,
                       UrlSession session, std::string currentVersion)
    : settings_(std::move(settings)),
      program_(std::move(program)),
      session_(std::move(session)),
      currentVersion_(std::move(currentVersion)) {
  if (settings_) settle(State::idle, "");
}

AppUpdater& AppUpdater::shared() {
  std::error_code error;
  // Made on the first call, so the environment and the program's path are read once and kept for
  // the rest of the run.
  static AppUpdater updater(UpdateSettings::fromEnvironment(),
                            std::filesystem::read_symlink("/proc/self/exe", error), sharedUrlSession(),
                            kProductVersion);
  return updater;
}

bool AppUpdater::startsWithApp(const EnvironmentLookup& lookup) {
  return lookup(underTestVariable) == nullptr;
}

// Sets the four published values together so that they agree. Checking is possible in any
// configured state except checking and downloading, so a failed or finished attempt can be
// followed by a new check.
void AppUpdater::settle(State next, std::string text, bool failure) {
  state = next;
  message = std::move(text);
  messageIsFailure = failure || next == State::failed;
  canCheckForUpdates = settings_ && next != State::checking && next != State::downloading;
}

platform::dispatch::Async<void> AppUpdater::checkForUpdates() {
  if (!canCheckForUpdates.get()) co_return;
  settle(State::checking, "Looking for a newer version…");
  platform::net::HttpRequest request;
  request.url = settings_->feedUrl;
  request.headers.emplace_back("Accept", "application/json");
  auto answer = co_await session_(std::move(request));
  if (!answer || answer->status != 200) {
    settle(State::failed, "The update feed did not answer. Try again later.");
    co_return;
  }
  auto offer = UpdateOffer::fromJson(answer->body);
  if (!offer) {
    settle(State::failed, "The update feed could not be read.");
    co_return;
  }
  if (!isNewerVersion(offer->version, currentVersion_)) {
    offer_.reset();
    settle(State::upToDate, "Quarro " + currentVersion_ + " is the newest version.");
    co_return;
  }
  offer_ = std::move(offer);
  settle(State::available, "Quarro " + offer_->version + " is available. You have " + currentVersion_ + ".");
}

platform::dispatch::Async<void> AppUpdater::install() {
  // The state is tested along with the offer because a failed check leaves an earlier offer in
  // offer_.
  if (state.get() != State::available || !offer_) co_return;
  // Copied because offer_ is reset before the last message uses the version.
  auto offer = *offer_;
  settle(State::downloading, "Downloading Quarro " + offer.version + "…");
  platform::net::HttpRequest request;
  request.url = offer.url;
  request.timeout = std::chrono::minutes(10);
  auto answer = co_await session_(std::move(request));
  if (!answer || answer->status != 200) {
    // Goes back to available and keeps the offer, so install can be tried again without a new
    // check; the flag marks the message as a failure.
    settle(State::available, "The download did not finish. Nothing was installed.", true);
    co_return;
  }
  auto signature = platform::foundation::base64Decode(offer.signature);
  if (!signature ||
      !settings_->publicKey.verify(security::asBytes(answer->body), security::asBytes(*signature))) {
    logger().warning("the downloaded update's signature does not verify; it was discarded");
    // Unlike an unfinished download, a bad signature drops the offer, and only a new check can
    // bring one back.
    offer_.reset();
    settle(State::failed, "The download's signature does not match the update key. Nothing was installed.");
    co_return;
  }
  // Has to stay after the signature check, since this is where the running program's file is
  // replaced. The mode keeps the new file executable.
  auto written = platform::foundation::replaceFileAtomically(program_, answer->body, 0755);
  if (!written) {
    logger().warning("the update could not be installed: {}", written.error().message);
    settle(State::failed, "The update could not be installed: " + written.error().message);
    co_return;
  }
  offer_.reset();
  settle(State::installed, "Quarro " + offer.version + " is installed. Open Quarro again to use it.");
}

}  // namespace quarro::app
