/*
 * Turns crashes, main-loop hangs and termination signals into small JSON files, and posts the
 * files it finds in the report folder. start() builds the reporter, whose constructor prepares the
 * fixed part of each report, then installs the signal handlers, the hang watch and the sending
 * task. All three kinds of event end in write(), and sendPending() later reads its files back. The
 * globals `installed` and `hangWatch` link the signal handler and the static calls to these
 * objects. Without an endpoint both stay null, so noteTermination() and end() do nothing.
 */
#include "shell/CrashReportingSetup.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>
#include "quarro/Version.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/Task.hpp"
#include "quarro/platform/log/Logger.hpp"

#include "shell/HangWatch.hpp"

namespace quarro::app {

namespace {

const platform::log::Logger& logger() {
  static const platform::log::Logger log("app.quarro.shell", "crash-reports");
  return log;
}

constexpr int crashSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGILL, SIGFPE};

const char* signalName(int signal) noexcept {
  switch (signal) {
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGABRT:
      return "SIGABRT";
    case SIGILL:
      return "SIGILL";
    case SIGFPE:
      return "SIGFPE";
    default:
      return "other";
  }
}

// A plain pointer, because a signal handler takes no context argument and has to find its reporter
// through a global.
const CrashReporter* installed = nullptr;
HangWatch* hangWatch = nullptr;

void onCrash(int signal) {
  if (installed) installed->recordCrash(signal);
  // The handler was reset on entry: raising again ends the process the way the signal would have.
  std::raise(signal);
}

// Appends `text` to the buffer at `at`, never past `end`.
char* append(char* at, const char* end, const char* text) noexcept {
  while (*text && at < end) *at++ = *text++;
  return at;
}

// Formats by hand, as the printf family is not async-signal-safe. The digits come out lowest first
// and are copied backwards: 305 is stored as 5, 0, 3 and written as "305". The do loop runs at
// least once, so 0 gives "0".
char* appendNumber(char* at, const char* end, unsigned long long value) noexcept {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = char('0' + value % 10);
    value /= 10;
  } while (value);
  while (n && at < end) *at++ = digits[--n];
  return at;
}

// A variable that is set but empty counts as missing.
std::string nonEmpty(const EnvironmentLookup& lookup, const char* name, std::string fallback) {
  const char* value = lookup(name);
  return value && *value ? std::string(value) : std::move(fallback);
}

}  // namespace

EnvironmentLookup processEnvironment() {
  return [](const char* name) -> const char* { return std::getenv(name); };
}

std::optional<std::string> CrashReportingSetup::endpoint(const EnvironmentLookup& lookup) {
  auto value = nonEmpty(lookup, endpointVariable, "");
  if (value.empty()) return std::nullopt;
  return value;
}

std::string CrashReportingSetup::environment(const EnvironmentLookup& lookup) {
  return nonEmpty(lookup, environmentVariable, "production");
}

std::filesystem::path CrashReportingSetup::reportFolder(const EnvironmentLookup& lookup) {
  // A relative XDG_DATA_HOME such as "data" is ignored, as the folder would then depend on the
  // working directory. With HOME missing too, the result is /.local/share/quarro/crash-reports.
  std::filesystem::path base = nonEmpty(lookup, "XDG_DATA_HOME", "");
  if (base.empty() || !base.is_absolute())
    base = std::filesystem::path(nonEmpty(lookup, "HOME", "/")) / ".local" / "share";
  return base / "quarro" / "crash-reports";
}

bool CrashReportingSetup::start() {
  auto url = endpoint();
  if (!url) return false;
  // Never destroyed: a crash while the process ends still finds its reporter whole.
  static auto* reporter =
      new CrashReporter({.endpoint = *url, .environment = environment(), .folder = reportFolder()});
  // Comes before the watch and the sending task, because it creates the folder that both of them
  // use.
  reporter->installHandlers();
  auto& main = platform::dispatch::MainExecutor::shared();
  // The turn is posted to the main loop, but recordHang() runs on the watch's own thread, so a
  // report can be written while the loop is stuck.
  static auto* watch =
      new HangWatch([&main](std::function<void()> turn) { main.post(std::move(turn)); },
                    [](std::chrono::seconds waited) { reporter->recordHang(waited.count()); });
  hangWatch = watch;
  watch->start();
  platform::dispatch::spawn(
      platform::dispatch::MainExecutor::shared().executor(),
      []() -> platform::dispatch::Async<void> { co_await reporter->sendPending(sharedUrlSession()); });
  logger().info("crash reports go to the configured endpoint");
  return true;
}

void CrashReportingSetup::noteTermination(int signal) {
  // A SIGINT from Ctrl+C leaves no report.
  if (installed && (signal == SIGTERM || signal == SIGHUP)) installed->recordTermination(signal);
}

void CrashReportingSetup::end() {
  if (hangWatch) hangWatch->stop();
}

CrashReporter::CrashReporter(Options options) : options_(std::move(options)) {
  nlohmann::json fixed {
    {"release", std::string("Quarro ") + kProductVersion}, {"os", "linux"},
#if defined(__x86_64__)
        {"arch", "x86_64"},
#elif defined(__aarch64__)
        {"arch", "aarch64"},
#else
        {"arch", "other"},
#endif
    {
      "environment", options_.environment
    }
  };
  // The fixed fields; the kind, the signal and the time are filled in when it happens.
  prefix_ = fixed.dump();
  // Dropping the closing brace leaves the object open inside the value of "kind". For a crash,
  // write() then adds crash","signal":"SIGSEGV","time":1700000000} to complete it.
  prefix_.pop_back();
  prefix_ += ",\"kind\":\"";
  // Kept as a ready string so that write() builds no path object in a signal handler. Hang and
  // termination files start with "crash-" too.
  pathPrefix_ = (options_.folder / "crash-").string();
}

void CrashReporter::installHandlers() {
  // Errors are dropped here: if the folder cannot be made, open() in write() fails and no report
  // is left.
  std::error_code ignored;
  std::filesystem::create_directories(options_.folder, ignored);
  std::filesystem::permissions(options_.folder, std::filesystem::perms::owner_all, ignored);
  // Set before the handlers go in, so a crash right after sigaction() already finds the reporter.
  installed = this;
  struct sigaction action {};
  action.sa_handler = onCrash;
  // SA_RESETHAND restores the default action before onCrash() runs, and SA_NODEFER leaves the
  // signal unblocked inside it. The raise() there therefore ends the process at once, and a second
  // fault of the same kind during the report does too, instead of entering the handler again.
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (int signal : crashSignals) sigaction(signal, &action, nullptr);
}

void CrashReporter::recordSignal(const char* kind, int signal) const noexcept {
  char tail[64];
  // One byte is held back for the terminator, so the store at `at` stays inside the array even
  // when the text fills it.
  char* end = tail + sizeof tail - 1;
  char* at = append(tail, end, "\"signal\":\"");
  at = append(at, end, signalName(signal));
  at = append(at, end, "\"");
  *at = 0;
  write(kind, tail);
}

void CrashReporter::recordCrash(int signal) const noexcept {
  recordSignal("crash", signal);
}

void CrashReporter::recordHang(long long seconds) const noexcept {
  char tail[64];
  char* end = tail + sizeof tail - 1;
  char* at = append(tail, end, "\"seconds\":");
  // A negative count becomes 0, since the cast alone would turn -1 into 18446744073709551615.
  at = appendNumber(at, end, static_cast<unsigned long long>(seconds < 0 ? 0 : seconds));
  *at = 0;
  write("hang", tail);
}

void CrashReporter::recordTermination(int signal) const noexcept {
  recordSignal("termination", signal);
}

// Uses fixed stack buffers and no heap, because a crash may have struck inside the allocator.
void CrashReporter::write(const char* kind, const char* tail) const noexcept {
  // Two reports of one process in one second (a hang, then the crash it ended in) keep apart by a count.
  static std::atomic<unsigned> written{0};
  char path[4096];
  char* end = path + sizeof path - 1;
  auto now = static_cast<unsigned long long>(std::time(nullptr));
  // Gives names such as crash-1700000000-4242-0.json: time, process id, count.
  char* at = append(path, end, pathPrefix_.c_str());
  at = appendNumber(at, end, now);
  at = append(at, end, "-");
  at = appendNumber(at, end, static_cast<unsigned long long>(::getpid()));
  at = append(at, end, "-");
  at = appendNumber(at, end, written.fetch_add(1, std::memory_order_relaxed));
  at = append(at, end, ".json");
  *at = 0;
  char body[1024];
  // No byte is held back here: the body is never terminated, its length is b - body. A body cut at
  // 1024 bytes is no longer valid JSON, and sendPending() removes it.
  char* bodyEnd = body + sizeof body;
  char* b = append(body, bodyEnd, prefix_.c_str());
  b = append(b, bodyEnd, kind);
  b = append(b, bodyEnd, "\",");
  b = append(b, bodyEnd, tail);
  b = append(b, bodyEnd, ",\"time\":");
  b = appendNumber(b, bodyEnd, now);
  b = append(b, bodyEnd, "}");
  // O_EXCL makes open() fail rather than overwrite an existing report, and 0600 keeps the file to
  // its owner.
  int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const char* p = body;
  while (p < b) {
    auto n = ::write(fd, p, std::size_t(b - p));
    // write() may take only part of the bytes, so the loop goes on from where it stopped; an error
    // leaves a short file.
    if (n <= 0) break;
    p += n;
  }
  ::close(fd);
}

bool CrashReporter::shouldSend(const nlohmann::json& report) {
  auto it = report.find("environment");
  return it == report.end() || !it->is_string() || it->get<std::string>() != "development";
}

// The coroutine uses `this` after each suspension, so the reporter must outlive it; start()
// ensures that by never destroying its own.
platform::dispatch::Async<int> CrashReporter::sendPending(UrlSession session) const {
  std::error_code error;
  std::vector<std::filesystem::path> waiting;
  // A folder that cannot be opened yields no entries, and the answer is 0.
  for (auto& entry : std::filesystem::directory_iterator(options_.folder, error))
    if (entry.is_regular_file() && entry.path().extension() == ".json") waiting.push_back(entry.path());
  // The names begin with the time, so older reports go first.
  std::sort(waiting.begin(), waiting.end());
  int delivered = 0;
  for (auto& path : waiting) {
    std::ifstream in(path, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), {}};
    // The last argument turns exceptions off: bad JSON comes back as a discarded value.
    auto report = nlohmann::json::parse(text, nullptr, false);
    // A report cut short by the crash, or one of the development environment, is never sent.
    if (report.is_discarded() || !report.is_object() || !shouldSend(report)) {
      std::filesystem::remove(path, error);
      continue;
    }
    platform::net::HttpRequest request;
    request.method = "POST";
    request.url = options_.endpoint;
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = report.dump();
    request.timeout = std::chrono::seconds(30);
    auto answer = co_await session(std::move(request));
    // A 204 removes the file; a 302, a 500 or a failed request keeps it.
    if (answer && answer->status >= 200 && answer->status < 300) {
      std::filesystem::remove(path, error);
      ++delivered;
    } else {
      logger().notice("a crash report was not taken; it is sent again at the next launch");
    }
  }
  co_return delivered;
}

}  // namespace quarro::app
