// Browser sign-in with PKCE and a local callback, token exchange and refresh, and the credentials file.
#include "api/Auth.hpp"

#include <algorithm>
#include "quarro/platform/foundation/Base64.hpp"
#include "quarro/platform/foundation/PercentEncoding.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <nlohmann/json.hpp>

#include "api/HttpExchange.hpp"
#include "support/ChildProcess.hpp"
#include "support/Files.hpp"
#include "support/Output.hpp"
#include "support/Settings.hpp"

namespace quarro::cli {

namespace {

// Signs the user in and hands out access tokens for later calls. login starts a local server,
// opens the browser, waits for the redirect and exchanges its code for tokens; authImport reaches
// the same exchange with a refresh token read from a stream. Both save the result in the
// credentials file, from which accessToken reads, refreshing the session when little time is left.
// The callback server works on its own threads and passes its one outcome to login through a slot
// guarded by a mutex.
std::string base64UrlEncode(std::string_view bytes) {
  return platform::foundation::base64Encode(bytes, platform::foundation::Base64Style::url);
}

}  // namespace

namespace {

// A token with this much time left or less is refreshed first, so that it does not expire on the
// way to the service.
constexpr auto refreshMargin = std::chrono::seconds(30);
// The token endpoint gets a bound of its own when the caller's context has none.
constexpr auto tokenRequestLimit = std::chrono::seconds(30);
// The port must agree with callbackPort, and the path with the one handle accepts. The same text
// goes into the authorize address and the code exchange, because OAuth requires the two to match.
constexpr const char* redirectURI = "http://localhost:8765/callback";
constexpr std::uint16_t callbackPort = 8765;

// Decodes a query string: "+" is a blank, %XX a byte; the first value of each key.
std::map<std::string, std::string> parseQuery(std::string_view q) {
  // With "a=1&a=2&b" the result is a=1 and b="": the second a is ignored, and a key without "="
  // gets an empty value. A pair that does not decode is skipped.
  std::map<std::string, std::string> out;
  std::size_t start = 0;
  while (start <= q.size()) {
    auto amp = q.find('&', start);
    auto part = q.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    if (!part.empty()) {
      auto eq = part.find('=');
      auto k = platform::foundation::percentDecodeForm(part.substr(0, eq));
      auto v = eq == std::string_view::npos ? std::optional<std::string>("")
                                            : platform::foundation::percentDecodeForm(part.substr(eq + 1));
      if (k && v && !out.contains(*k)) out.emplace(*k, *v);
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return out;
}

// A set err means that the sign-in failed. Without it the code may still be empty, which login
// checks.
struct CallbackResult {
  std::string code;
  std::optional<Error> err;
};

// The local server the browser comes back to; it hands the first outcome to login.
class CallbackServer {
 public:
  explicit CallbackServer(std::string state) : state_(std::move(state)) {}
  // login has early returns, such as the time-out, and destroying a thread that is still joinable
  // would end the program.
  ~CallbackServer() { stop(); }

  // Binds to the loopback address only, so other computers cannot connect. On failure no thread
  // has been started and the descriptor is closed again.
  Status listen() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return fail(fmt::format("socket: {}", errnoText(errno)));
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(callbackPort);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0) {
      // The message is built before close, which could overwrite errno.
      Error cause(fmt::format("listen tcp 127.0.0.1:8765: bind: {}", errnoText(errno)));
      ::close(fd_);
      fd_ = -1;
      return fail(Error::wrap(
          "cannot listen on 127.0.0.1:8765 for the sign-in redirect (another quarro login running?): ",
          cause));
    }
    // Started last: the thread reads fd_, which must already be listening and is not changed again
    // until the thread has been joined.
    acceptor_ = std::thread([this] { acceptLoop(); });
    return {};
  }

  // The order matters. The acceptor is joined first, so the descriptor is no longer in use when it
  // is closed and no new handler can appear after the swap. A second call finds nothing left to
  // do, which is needed because login calls this and the destructor does so again.
  void stop() {
    stopping_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    std::vector<std::thread> handlers;
    {
      std::lock_guard lock(mutex_);
      handlers.swap(handlers_);
    }
    // Joined without holding the mutex, since a handler may still need it in deliver.
    for (auto& t : handlers) t.join();
  }

  // Returns a copy and leaves the slot filled. login depends on that: its wait condition calls
  // this, and then it calls again for the value.
  std::optional<CallbackResult> take() {
    std::lock_guard lock(mutex_);
    return result_;
  }

 private:
  void acceptLoop() {
    while (!stopping_) {
      pollfd p{fd_, POLLIN, 0};
      // Waits at most 100 ms at a time, so a stop is noticed even if no browser ever connects.
      if (::poll(&p, 1, 100) <= 0) continue;
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      // The lock covers the list of handlers. A finished handler stays in it until stop joins it.
      std::lock_guard lock(mutex_);
      handlers_.emplace_back([this, c] { serve(c); });
    }
  }

  void deliver(CallbackResult r) {
    {
      std::lock_guard lock(mutex_);
      if (result_) return;  // the slot holds one outcome; later ones are dropped
      result_ = std::move(r);
    }
    // Called after the lock is released, because the woken login calls take, which needs the same
    // mutex.
    Context::notify();
  }

  static void reply(int c, int status, const std::string& contentType, const std::string& body) {
    const char* reason = status == 200 ? "OK" : status == 400 ? "Bad Request" : "Not Found";
    std::string out =
        fmt::format("HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
                    status, reason, contentType, body.size(), body);
    std::size_t done = 0;
    // send may take only a part of the text, so the rest is sent in further rounds. MSG_NOSIGNAL
    // turns a connection the browser has closed into an error instead of a signal that would end
    // the program.
    while (done < out.size()) {
      auto n = ::send(c, out.data() + done, out.size() - done, MSG_NOSIGNAL);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
  }

  // Runs on a thread of its own for each connection, so a slow or idle one does not hold up the
  // real redirect. It reads until the blank line after the headers, and gives up at the time
  // limit, at 64 KB, on a closed connection or on stop. The descriptor is closed on all of these
  // paths.
  void serve(int c) {
    // Headers must arrive within 10 seconds, however the browser paces them.
    auto until = Clock::now() + std::chrono::seconds(10);
    std::string head;
    char buf[2048];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536 && !stopping_) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) break;
      pollfd p{c, POLLIN, 0};
      // Short waits keep the thread responsive to stop; the overall limit is still kept through
      // the time left.
      if (::poll(&p, 1, static_cast<int>(std::min<long long>(left, 100))) <= 0) continue;
      auto n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      head.append(buf, static_cast<std::size_t>(n));
    }
    if (head.find("\r\n\r\n") != std::string::npos) handle(c, head);
    ::close(c);
  }

  // Takes the target from between the two blanks of the request line: "GET
  // /callback?code=x&state=y HTTP/1.1" gives the path "/callback" and the query "code=x&state=y".
  void handle(int c, const std::string& head) {
    auto lineEnd = head.find("\r\n");
    std::string line = head.substr(0, lineEnd);
    auto sp1 = line.find(' ');
    auto sp2 = line.find(' ', sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos) {
      reply(c, 400, "text/plain; charset=utf-8", "400 Bad Request");
      return;
    }
    std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    auto qmark = target.find('?');
    std::string path = target.substr(0, qmark);
    // Other requests, such as a browser asking for an icon, get a 404 and deliver nothing, so the
    // wait for the real redirect goes on.
    if (path != "/callback") {
      reply(c, 404, "text/plain; charset=utf-8", "404 page not found\n");
      return;
    }
    auto query = parseQuery(qmark == std::string::npos ? "" : std::string_view(target).substr(qmark + 1));
    auto get = [&](const char* k) { return query.contains(k) ? query.at(k) : std::string(); };
    std::string state = get("state");
    // The lengths are compared first because CRYPTO_memcmp reads the same number of bytes from
    // both sides. Its running time does not depend on where they differ.
    if (state.size() != state_.size() || CRYPTO_memcmp(state.data(), state_.data(), state.size()) != 0) {
      reply(c, 400, "text/plain; charset=utf-8", "state mismatch\n");
      deliver({"", Error("sign-in state mismatch — start again")});
      return;
    }
    // Looked at after the state, so a refusal must also belong to this sign-in.
    if (std::string e = get("error"); !e.empty()) {
      reply(c, 400, "text/plain; charset=utf-8", e + "\n");
      deliver({"", Error("sign-in refused: " + e)});
      return;
    }
    reply(c, 200, "text/html; charset=utf-8",
          "<!doctype html><meta charset=\"utf-8\"><title>Quarro</title><body style=\"font:16px "
          "system-ui;padding:3rem\">Signed in. You can close this tab.</body>");
    // A redirect without a code is still delivered, with an empty one, and login turns it into an
    // error.
    deliver({get("code"), std::nullopt});
  }

  // Not changed after construction, so the handler threads read it without a lock.
  std::string state_;
  int fd_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  // Guards handlers_ and result_, which the acceptor, the handlers and login's thread share.
  std::mutex mutex_;
  std::vector<std::thread> handlers_;
  std::optional<CallbackResult> result_;
};

// Joins the parts with slashes, so ".ssh" and "config" give the home directory followed by
// "/.ssh/config". If the home directory is unknown, its error is returned.
Result<std::string> pathUnderHome(std::initializer_list<const char*> parts) {
  auto home = homeDir();
  if (!home) return home;
  std::string p = *home;
  for (const char* part : parts) p += std::string("/") + part;
  return p;
}

}  // namespace

Result<std::string> quarroDir() {
  return pathUnderHome({".quarro"});
}
Result<std::string> credentialsPath() {
  return pathUnderHome({".quarro", "cli", "credentials.json"});
}
Result<std::string> generatedSshConfigPath() {
  return pathUnderHome({".quarro", "ssh_config"});
}
Result<std::string> userSshConfigPath() {
  return pathUnderHome({".ssh", "config"});
}

// The keys must stay in step with loadTokens. An empty email is left out, which loadTokens reads
// back as empty.
std::string tokensJson(const Tokens& t) {
  nlohmann::ordered_json j;
  j["access"] = t.access;
  j["refresh"] = t.refresh;
  j["id"] = t.id;
  j["expires_at"] = formatRfc3339(t.expiresAt);
  j["subject"] = t.subject;
  if (!t.email.empty()) j["email"] = t.email;
  return jsonText(j);
}

// A missing file and unusable content both come back as "not signed in", since a new sign-in cures
// either. Other read errors keep their own message, so a permission problem is not taken for a
// missing session.
Result<Tokens> loadTokens() {
  auto path = credentialsPath();
  if (!path) return std::unexpected(path.error());
  // Three tokens of a few KB each.
  constexpr std::size_t credentialsLimit = 64 * 1024;
  auto text = readFile(*path, credentialsLimit);
  if (!text) {
    if (text.error().kind == ReadError::missing) return fail(notSignedIn());
    return fail(text.error().message);
  }
  auto j = nlohmann::json::parse(*text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return fail(notSignedIn());
  Tokens t;
  // Accepts a key that is absent or null and leaves the field empty; false means that the value
  // has another type.
  auto str = [&](const char* k, std::string& out) {
    if (j.contains(k) && j[k].is_string()) out = j[k].get<std::string>();
    return !j.contains(k) || j[k].is_string() || j[k].is_null();
  };
  if (!str("access", t.access) || !str("refresh", t.refresh) || !str("id", t.id) ||
      !str("subject", t.subject) || !str("email", t.email)) {
    return fail(notSignedIn());
  }
  if (j.contains("expires_at")) {
    if (!j["expires_at"].is_string()) return fail(notSignedIn());
    auto when = parseRfc3339(j["expires_at"].get<std::string>());
    if (!when) return fail(notSignedIn());
    t.expiresAt = *when;
  }
  if (t.access.empty()) return fail(notSignedIn());
  return t;
}

Status saveTokens(const Tokens& tokens) {
  auto path = credentialsPath();
  if (!path) return std::unexpected(path.error());
  // The directory may not exist at the first sign-in. Mode 0600 below keeps the tokens readable by
  // their owner alone.
  if (auto r = makeDirs(dirName(*path)); !r) return r;
  return replaceFile(*path, tokensJson(tokens), 0600);
}

// A file that is already gone counts as success, so this can be repeated.
Status clearTokens() {
  auto path = credentialsPath();
  if (!path) return std::unexpected(path.error());
  if (::unlink(path->c_str()) != 0 && errno != ENOENT) {
    return fail(fmt::format("remove {}: {}", *path, errnoText(errno)));
  }
  return {};
}

// Keys and values are encoded before they are joined, so "&" or "=" inside a token cannot split a
// pair.
std::string encodeForm(const Form& form) {
  std::string out;
  for (const auto& [k, v] : form) {
    if (!out.empty()) out += '&';
    out += platform::foundation::percentEncodeForm(k) + "=" + platform::foundation::percentEncodeForm(v);
  }
  return out;
}

Form refreshForm(const std::string& refreshToken) {
  return {{"grant_type", "refresh_token"}, {"client_id", oauthClientId()}, {"refresh_token", refreshToken}};
}

// n counts random bytes, not characters, so the text is longer: 32 bytes need at least 43
// characters. A failing source is an error here, with no weaker substitute.
Result<std::string> randomUrlSafe(std::size_t n) {
  std::string bytes(n, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(n)) != 1) {
    return fail("the system's random source failed");
  }
  return base64UrlEncode(bytes);
}

// Hashes the verifier's text as it is later sent, not the bytes it was made from. The service
// repeats this on the code_verifier it receives, so the two must agree.
std::string pkceChallenge(const std::string& verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return base64UrlEncode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

// Reads subject and email from the middle one of the three dot-separated parts. If the token has
// another shape, or one of the two values is neither text nor null, both come back empty. Callers
// do not treat that as a failed sign-in.
std::pair<std::string, std::string> identityFromIdToken(const std::string& idToken) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    auto dot = idToken.find('.', start);
    parts.push_back(idToken.substr(start, dot == std::string::npos ? dot : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (parts.size() != 3) return {};
  auto payload = platform::foundation::base64Decode(parts[1], platform::foundation::Base64Style::url);
  if (!payload) return {};
  auto j = nlohmann::json::parse(*payload, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return {};
  std::string sub, email;
  if (j.contains("sub")) {
    if (!j["sub"].is_string() && !j["sub"].is_null()) return {};
    if (j["sub"].is_string()) sub = j["sub"].get<std::string>();
  }
  if (j.contains("email")) {
    if (!j["email"].is_string() && !j["email"].is_null()) return {};
    if (j["email"].is_string()) email = j["email"].get<std::string>();
  }
  return {sub, email};
}

// Shared by the code exchange and both uses of a refresh token. The reply may lack a refresh
// token, which comes back as an empty string; callers that refresh must then keep the old one.
Result<Tokens> exchange(const Context& parent, const Form& form) {
  Context ctx = parent.hasDeadline() ? parent : parent.withTimeout(tokenRequestLimit);
  platform::net::HttpRequest req;
  req.method = "POST";
  req.url = fmt::format("https://{}/oauth2/token", signInDomain());
  req.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  req.body = encodeForm(form);
  auto resp = httpSend(ctx, std::move(req));
  if (!resp) return std::unexpected(resp.error());
  if (resp->status != 200) {
    // The status travels with the error so a refresh can tell a refusal from a broken service.
    return fail(Error::refusal(fmt::format("token endpoint answered {}", resp->status),
                               ApiError{resp->status, "POST", "/oauth2/token", "", "", false}));
  }
  auto j = nlohmann::json::parse(resp->body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return fail("decoding the token reply: not a JSON object");
  Tokens t;
  // An empty optional means a wrong type, while an absent or null key is an empty string.
  auto str = [&](const char* k) -> std::optional<std::string> {
    if (!j.contains(k) || j[k].is_null()) return std::string();
    if (!j[k].is_string()) return std::nullopt;
    return j[k].get<std::string>();
  };
  auto access = str("access_token"), refresh = str("refresh_token"), id = str("id_token");
  if (!access || !refresh || !id) return fail("decoding the token reply: a token is not a string");
  long long expiresIn = 0;
  if (j.contains("expires_in") && !j["expires_in"].is_null()) {
    if (!j["expires_in"].is_number_integer())
      return fail("decoding the token reply: expires_in is not a number");
    // A lifetime beyond any real token's is held to a year, so the expiry stays a real date.
    constexpr long long longest = 365LL * 24 * 3600;
    const auto& v = j["expires_in"];
    // Unsigned values are limited before the conversion, because one above the signed range would
    // turn negative: 2^64-1 would become -1 and then 0 instead of a year. Negative lifetimes
    // become 0, so the token is due for refresh at once.
    expiresIn = v.is_number_unsigned()
                    ? static_cast<long long>(std::min<std::uint64_t>(v.get<std::uint64_t>(), longest))
                    : std::clamp<long long>(v.get<long long>(), 0, longest);
  }
  t.access = *access;
  t.refresh = *refresh;
  t.id = *id;
  t.expiresAt = std::chrono::system_clock::now() + std::chrono::seconds(expiresIn);
  std::tie(t.subject, t.email) = identityFromIdToken(t.id);
  return t;
}

// Returns the stored token while it has more than the margin left: with 31 seconds to go it is
// used, with 30 it is refreshed. An expired token gives a negative difference and takes the
// refresh path too.
Result<std::string> accessToken(const Context& ctx) {
  auto stored = loadTokens();
  if (!stored) return std::unexpected(stored.error());
  if (stored->expiresAt - std::chrono::system_clock::now() > refreshMargin) return stored->access;
  if (stored->refresh.empty()) return fail(notSignedIn());
  auto fresh = cli::exchange(ctx, refreshForm(stored->refresh));
  if (!fresh) {
    // Only the sign-in service refusing the refresh token ends the session; a network failure,
    // a time-out or an interrupt leaves the stored credentials for the next try.
    const ApiError* refusal = fresh.error().apiError();
    // 400 and 401 count as refusals. Another status, such as 503, keeps the file, and so does an
    // error without a status.
    if (refusal != nullptr && (refusal->status == 400 || refusal->status == 401)) {
      (void)clearTokens();
      return fail(Error::wrap("session expired — run `quarro login`: ", fresh.error()));
    }
    return fail(Error::wrap("could not refresh the session: ", fresh.error()));
  }
  // The service may leave out the refresh token when it stays the same. Without this line the save
  // would erase it, and the next expiry would force a new sign-in.
  if (fresh->refresh.empty()) fresh->refresh = stored->refresh;
  if (auto r = saveTokens(*fresh); !r) return std::unexpected(r.error());
  return fresh->access;
}

Status openBrowser(const std::string& url) {
  namespace process = platform::process;
  // What the tool has printed so far must come out before anything the browser writes to the same
  // terminal.
  std::fflush(stdout);
  std::fflush(stderr);
  // The browser outlives the tool. Standard output may be a stream of data lines a program reads (`open`
  // for the desktop app), so what the browser says goes to standard error.
  auto started =
      process::Process::startDetached(process::LaunchOptions{.program = browserCommand(),
                                                             .arguments = {url},
                                                             .standardInput = process::Stdio::null,
                                                             .standardOutput = process::Stdio::parentError,
                                                             .standardError = process::Stdio::inherit});
  if (!started) return fail(startError(browserCommand(), started.error()));
  return {};
}

// The verifier stays in this process until the exchange, and only its hash goes into the browser's
// address. A redirect intercepted elsewhere is therefore not enough to obtain tokens.
Status login(const Context& ctx) {
  auto verifier = randomUrlSafe(64);
  if (!verifier) return std::unexpected(verifier.error());
  auto state = randomUrlSafe(32);
  if (!state) return std::unexpected(state.error());
  std::string challenge = pkceChallenge(*verifier);

  CallbackServer server(*state);
  // The server must listen before the browser opens, as a user who is already signed in may be
  // sent back at once.
  if (auto r = server.listen(); !r) return r;

  std::string url = fmt::format(
      "https://{}/oauth2/authorize?response_type=code&client_id={}&redirect_uri={}&scope={}&state={}"
      "&code_challenge={}&code_challenge_method=S256",
      signInDomain(), platform::foundation::percentEncodeForm(oauthClientId()),
      platform::foundation::percentEncodeForm(redirectURI),
      platform::foundation::percentEncodeForm("openid email profile"),
      platform::foundation::percentEncodeForm(*state), platform::foundation::percentEncodeForm(challenge));
  std::fputs("Opening your browser to sign in…\n", stderr);
  // Not fatal: the server is already waiting, so the user can open the printed address by hand.
  if (!openBrowser(url)) {
    std::fprintf(stderr, "Could not open a browser. Open this URL yourself:\n\n%s\n\n", url.c_str());
  }
  // Five minutes cover both the wait and the exchange below, which gets this same context.
  Context wait = ctx.withTimeout(std::chrono::seconds(300));
  if (!wait.waitUntil([&] { return server.take().has_value(); })) {
    return fail("timed out waiting for the browser to come back");
  }
  // The slot is never emptied, so after a successful wait this second take has a value.
  auto result = *server.take();
  // Frees the port and ends the threads before the exchange, which no longer needs them.
  server.stop();
  if (result.err) return fail(*result.err);
  if (result.code.empty()) return fail("no authorization code in the redirect");
  auto tokens = cli::exchange(wait, {{"grant_type", "authorization_code"},
                                     {"client_id", oauthClientId()},
                                     {"code", result.code},
                                     {"redirect_uri", redirectURI},
                                     {"code_verifier", *verifier}});
  if (!tokens) return std::unexpected(tokens.error());
  if (auto r = saveTokens(*tokens); !r) return r;
  std::fprintf(stderr, "Signed in as %s.\n",
               (tokens->email.empty() ? tokens->subject : tokens->email).c_str());
  return {};
}

// Exchanges the handed-over refresh token at once instead of just storing it, so a session that no
// longer works is reported here and existing credentials are left alone.
Status authImport(const Context& ctx, std::FILE* input) {
  // One JSON value; a parser over the stream reads no further than it needs.
  nlohmann::json j;
  try {
    nlohmann::detail::json_sax_dom_parser<nlohmann::json> dom(j, true);
    // The last argument turns off the check for the end of input, so data after the first value is
    // not an error.
    nlohmann::json::sax_parse(input, &dom, nlohmann::json::input_format_t::json, false);
  } catch (const nlohmann::json::exception& e) {
    // The parser quotes what it read last, which may be part of the token: that part stays out.
    std::string why = e.what();
    why = why.substr(0, why.find("; last read"));
    return fail(Error::wrap("reading the credentials on stdin: ", Error(why)));
  }
  std::string token;
  if (!j.is_object()) {
    // A JSON null is let through with an empty token and gets the message below, which shows the
    // expected form.
    if (!j.is_null())
      return fail(Error::wrap("reading the credentials on stdin: ", Error("not a JSON object")));
  } else if (j.contains("refresh_token") && !j["refresh_token"].is_null()) {
    if (!j["refresh_token"].is_string()) {
      return fail(Error::wrap("reading the credentials on stdin: ", Error("refresh_token is not a string")));
    }
    token = j["refresh_token"].get<std::string>();
  }
  if (trimSpace(token).empty()) return fail("stdin must carry {\"refresh_token\": \"...\"}");
  auto tokens = cli::exchange(ctx, refreshForm(token));
  if (!tokens) return fail(Error::wrap("the handed-over session was refused: ", tokens.error()));
  // As in accessToken, a reply without a new refresh token means that the one just used has to be
  // kept.
  if (tokens->refresh.empty()) tokens->refresh = token;
  if (auto r = saveTokens(*tokens); !r) return r;
  std::fprintf(stderr, "Signed in as %s.\n",
               (tokens->email.empty() ? tokens->subject : tokens->email).c_str());
  return {};
}

}  // namespace quarro::cli
