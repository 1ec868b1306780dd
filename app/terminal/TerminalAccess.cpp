/*
 * Connects this computer to the user's SSH hosts by running the bundled command-line tool, and
 * reads the resulting host names back. A run finds the tool, obtains a refresh token, then has the
 * tool import the sign-in and set up SSH in a spawned task; the outcome goes to status, and
 * success reloads hosts from the SSH config file. One run is allowed at a time. The task's handle
 * is kept so that a sign-out can wait for it before logging the tool out. The remaining functions
 * turn tool output, computer names and config text into short strings for display or arguments.
 */
#include "terminal/TerminalAccess.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include "quarro/platform/defaults/DefaultsStore.hpp"
#include "quarro/platform/desktop/BundledTool.hpp"
#include "quarro/platform/desktop/ComputerName.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/foundation/ShellQuote.hpp"
#include "quarro/platform/foundation/Utf8.hpp"
#include "quarro/platform/process/Run.hpp"

#include "auth/AuthSession.hpp"
#include "orchestrator/AnalyticsIdentity.hpp"

namespace quarro::app {

namespace {

namespace process = platform::process;
namespace dispatch = platform::dispatch;

// Returns a view into the caller's text, so that text must outlive the result.
std::string_view trimBlanks(std::string_view s) {
  auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Nobody but this user (or root) may be able to change what the app runs.
bool ownedSafely(const std::filesystem::path& path) {
  // stat follows symbolic links, so the owner and mode are those of the file a link leads to. A
  // path that can't be examined is refused.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  if (st.st_uid != ::geteuid() && st.st_uid != 0) return false;
  // Mode 0755 passes; 0775 and 0757 are refused, since the group or everybody could write.
  return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // Where char is signed, a UTF-8 byte of 0x80 or more is negative and would pass for a control
    // character below.
    auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      // An escape is six characters and the closing zero, so eight bytes are enough.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", u);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

struct StepFailure {
  std::string step;
  std::string detail;
};

// Runs the tool once and returns nothing on success. The path is held by reference while the
// coroutine is suspended, so the caller must keep it alive until the result is in; the other
// arguments are owned here.
dispatch::Async<std::optional<StepFailure>> execute(const std::filesystem::path& tool,
                                                    std::vector<std::string> arguments,
                                                    std::optional<std::string> input, std::string step,
                                                    std::map<std::string, std::string> environment) {
  process::LaunchOptions options{.program = tool.string(),
                                 .arguments = std::move(arguments),
                                 .inheritEnvironment = false,
                                 .setEnvironment = std::move(environment)};
  auto output = co_await process::runAsync(std::move(options), input.value_or(""));
  // The process could not be run at all, so there is no output to quote.
  if (!output) co_return StepFailure{step, output.error().message};
  if (output->status.success()) co_return std::nullopt;
  // The most telling text wins: the last line of the error output, then that of the normal output,
  // and as a last resort the exit number, such as "exit 1".
  auto detail = TerminalAccess::lastLine(output->standardError);
  if (!detail) detail = TerminalAccess::lastLine(output->standardOutput);
  if (!detail) detail = "exit " + std::to_string(output->status.number);
  co_return StepFailure{step, *detail};
}

}  // namespace

TerminalAccess::TerminalAccess(Services services) : environment_(std::move(services)) {}

TerminalAccess& TerminalAccess::shared() {
  static TerminalAccess instance(Services{
      .tool = [] { return bundledCLI(); },
      .toolEnvironment =
          [] {
            // Read anew for each step of a run, so a changed setting reaches the next process
            // started.
            auto enabled = AnalyticsIdentity::isEnabled(platform::defaults::DefaultsStore::standard());
            return AnalyticsIdentity::cliEnvironment(enabled);
          },
      // Without `hostnamectl`: no child process is waited for on the main thread.
      .computerName =
          [] {
            auto sources = platform::desktop::ComputerNameSources::system();
            sources.hostnamectl = [] { return std::optional<std::string>(); };
            return platform::desktop::computerName(sources);
          },
      .home =
          [] {
            // This function is called on the spot, so HOME is read once, when the shared instance
            // is built, unlike the functions above, which run at each use.
            const char* home = std::getenv("HOME");
            return std::filesystem::path(home ? home : "");
          }()});
  return instance;
}

std::optional<std::filesystem::path> TerminalAccess::bundledCLI() {
  auto folder = platform::desktop::executableFolder();
  if (!folder) return std::nullopt;
  return bundledCLI(*folder);
}

std::optional<std::filesystem::path> TerminalAccess::bundledCLI(const std::filesystem::path& folder) {
  auto tool = platform::desktop::bundledTool(folder);
  // The folder is checked as well as the file, because whoever can write to the folder can replace
  // the file in it.
  if (!tool || !ownedSafely(*tool) || !ownedSafely(tool->parent_path())) return std::nullopt;
  return tool;
}

std::string TerminalAccess::installCommand() {
  return installCommand(bundledCLI());
}

std::string TerminalAccess::installCommand(const std::optional<std::filesystem::path>& tool) {
  // A folder the user owns and PATH names, so no administrator rights are needed.
  auto path = tool ? tool->string() : std::string("/opt/Quarro/quarro");
  // The path is quoted for blanks and other special characters, while the tildes stay unquoted so
  // that the shell expands them. -f replaces an earlier link, so the command can be repeated.
  return "mkdir -p ~/.local/bin && ln -sf " + platform::foundation::shellQuote(path) + " ~/.local/bin/quarro";
}

// The session is captured by reference and must outlive the run.
dispatch::Async<void> TerminalAccess::run(AuthSession& auth) {
  // Named first: g++ 12 destroys a callable converted inside a co_await expression twice.
  std::function<dispatch::Async<std::optional<std::string>>()> refreshToken = [&auth] {
    return auth.currentRefreshToken();
  };
  co_await run(std::move(refreshToken));
}

dispatch::Async<void> TerminalAccess::run(
    std::function<dispatch::Async<std::optional<std::string>>()> refreshToken) {
  // A second call during a run returns at once and leaves the status to the first.
  if (inFlight_) co_return;
  inFlight_ = true;
  // Resets the flag on every way out, early returns and exceptions included; otherwise one failed
  // run would block all later ones.
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{inFlight_};

  auto tool = environment_.tool();
  if (!tool) {
    status = Status{Status::Kind::unavailable, {}};
    co_return;
  }
  auto token = co_await refreshToken();
  if (!token) {
    status = Status::failed("Sign in first.");
    co_return;
  }
  status = Status{Status::Kind::working, {}};

  // Shared by this coroutine and the task, so the result stays valid whichever of them ends first.
  auto failure = std::make_shared<std::optional<StepFailure>>();
  auto env = environment_;
  // Kept in a member because signOut() passes this handle on and waits for it.
  current_ = dispatch::spawn(
      environment_.main->executor(),
      [env, tool = *tool, token = std::move(*token), failure]() -> dispatch::Async<void> {
        // The token goes in as the tool's input and not as an argument, since a process's
        // arguments can be seen in the system's process list.
        auto body = "{\"refresh_token\":" + jsonString(token) + "}";
        std::vector<std::string> importArguments{"auth", "import"};
        *failure = co_await execute(tool, std::move(importArguments), std::optional<std::string>(body),
                                    std::string("sign-in"), env.toolEnvironment());
        // The set-up needs the imported sign-in, so it isn't tried without it.
        if (*failure) co_return;
        std::string label = deviceLabel(env.computerName ? env.computerName() : std::string());
        std::vector<std::string> setupArguments{"ssh", "setup", "--label", label};
        *failure = co_await execute(tool, std::move(setupArguments), std::optional<std::string>(),
                                    std::string("setup"), env.toolEnvironment());
      });
  auto outcome = co_await current_.join();
  // Covers a task that ended without finishing its steps, for example through an exception. A
  // failure already recorded by a step is more exact and is kept.
  if (outcome != dispatch::TaskOutcome::completed && !*failure)
    *failure = StepFailure{"setup", current_.failureMessage()};
  if (*failure) {
    status = Status::failed(failureMessage((*failure)->step, (*failure)->detail));
    co_return;
  }
  status = Status{Status::Kind::ready, {}};
  refreshHosts();
}

// Replaces the whole list each time. A file that is missing or is not valid UTF-8 gives an empty
// list, so names from an earlier read don't linger.
void TerminalAccess::refreshHosts() {
  std::ifstream in(environment_.home / ".quarro" / "ssh_config", std::ios::binary);
  if (!in) {
    hosts = std::vector<std::string>{};
    return;
  }
  std::stringstream text;
  text << in.rdbuf();
  auto content = text.str();
  hosts = platform::foundation::isValidUtf8(content) ? SSHConfigHosts::aliases(content)
                                                     : std::vector<std::string>{};
}

void TerminalAccess::signOut() {
  auto enabled = AnalyticsIdentity::isEnabled(platform::defaults::DefaultsStore::standard());
  // Signing out goes through the shared instance because its current_ is the set-up that must
  // finish first. The returned handle is dropped, so nobody waits for the logout here.
  auto& access = shared();
  (void)signOut(bundledCLI(), AnalyticsIdentity::cliEnvironment(enabled), dispatch::MainExecutor::shared(),
                access.current_);
}

dispatch::Task TerminalAccess::signOut(std::optional<std::filesystem::path> tool,
                                       std::map<std::string, std::string> environment,
                                       dispatch::MainExecutor& main, dispatch::Task after) {
  // Without a tool there is nothing to log out, and the caller gets an empty task handle.
  if (!tool) return {};
  process::LaunchOptions options{.program = tool->string(),
                                 .arguments = {"logout"},
                                 .inheritEnvironment = false,
                                 .setEnvironment = std::move(environment),
                                 .standardInput = process::Stdio::null,
                                 .standardOutput = process::Stdio::null,
                                 .standardError = process::Stdio::null};
  // The lambda is mutable so that the options can be moved out of it. The logout's result is
  // ignored.
  return dispatch::spawn(main.executor(),
                         [options = std::move(options), after]() mutable -> dispatch::Async<void> {
                           // A set-up still running would otherwise store credentials after the logout.
                           if (after && !after.isFinished()) (void)co_await after.join();
                           (void)co_await process::runAsync(std::move(options));
                         });
}

// Finds the last line that isn't blank: "a\nb\n \n" gives "b". Invalid UTF-8 or text of blanks
// alone gives nothing, which lets execute() try its next source.
std::optional<std::string> TerminalAccess::lastLine(std::string_view output) {
  if (!platform::foundation::isValidUtf8(output)) return std::nullopt;
  std::optional<std::string> last;
  std::size_t start = 0;
  auto take = [&](std::size_t end) {
    auto line = output.substr(start, end - start);
    // Spaces, tabs and no-break spaces at either end.
    for (bool trimmed = true; trimmed;) {
      // Repeats until a pass removes nothing, because blanks can be mixed: for a tab followed by a
      // space, the first pass takes the tab and the second the space.
      trimmed = false;
      for (std::string_view blank : {" ", "\t", "\u00a0"}) {
        if (line.starts_with(blank)) line.remove_prefix(blank.size()), trimmed = true;
        if (line.ends_with(blank)) line.remove_suffix(blank.size()), trimmed = true;
      }
    }
    if (!line.empty()) last = std::string(line);
  };
  std::size_t i = 0;
  while (i < output.size()) {
    std::size_t breakLength = 0;
    unsigned char c = static_cast<unsigned char>(output[i]);
    if (c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      // A carriage return with a line feed is one break of two bytes.
      breakLength = (c == '\r' && i + 1 < output.size() && output[i + 1] == '\n') ? 2 : 1;
    } else if (output.substr(i, 2) == "\u0085" || output.substr(i, 3) == "\u2028" ||
               output.substr(i, 3) == "\u2029") {
      // In UTF-8 the next-line character takes two bytes, the line and paragraph separators three.
      // Stepping byte by byte can't match inside another character, as the text was checked to be
      // valid UTF-8.
      breakLength = output.substr(i, 2) == "\u0085" ? 2 : 3;
    }
    if (breakLength) {
      take(i);
      i += breakLength;
      start = i;
    } else {
      ++i;
    }
  }
  // The text after the last break has no break to trigger its own take().
  take(output.size());
  return last;
}

std::string TerminalAccess::failureMessage(std::string_view step, std::string_view detail) {
  // Drops the tool's own eight-character prefix, so "quarro: no network" becomes "no network". If
  // nothing is left, the step is named instead: "Setup failed at sign-in."
  if (detail.starts_with("quarro: ")) detail.remove_prefix(8);
  if (detail.empty()) return "Setup failed at " + std::string(step) + ".";
  return std::string(detail);
}

std::string TerminalAccess::deviceLabel(std::string_view computerName) {
  auto isSpace = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (!computerName.empty() && isSpace(computerName.front())) computerName.remove_prefix(1);
  while (!computerName.empty() && isSpace(computerName.back())) computerName.remove_suffix(1);
  // Blanks inside the name stay, so " My PC\n" gives "My PC"; a name that is empty or all blanks
  // gets the fixed label.
  return computerName.empty() ? std::string("Mac") : std::string(computerName);
}

// Collects the first name of each Host line, in file order and without duplicates: "Host web db"
// gives "web".
std::vector<std::string> SSHConfigHosts::aliases(std::string_view text) {
  std::vector<std::string> result;
  std::size_t start = 0;
  // After the last line start is one past the end, which stops the loop; empty text makes one
  // harmless pass.
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    auto line = trimBlanks(text.substr(start, end - start));
    start = end + 1;
    if (line.starts_with('#')) continue;
    std::vector<std::string_view> words;
    std::size_t i = 0;
    // Two words decide the matter, the keyword and the first name, so the rest of the line isn't
    // split.
    while (i < line.size() && words.size() < 2) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      auto wordStart = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
      if (i > wordStart) words.push_back(line.substr(wordStart, i - wordStart));
    }
    if (words.size() < 2) continue;
    std::string keyword(words[0]);
    // Keywords match in upper or lower case. The cast is needed because tolower is undefined for
    // negative values other than EOF.
    for (auto& c : keyword) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (keyword != "host") continue;
    auto alias = words[1];
    // Patterns such as "*" or "web-?" and negated names stand for no single host to connect to.
    if (alias.find_first_of("*?") != std::string_view::npos || alias.starts_with('!')) continue;
    if (std::find(result.begin(), result.end(), alias) == result.end()) result.emplace_back(alias);
    if (end == text.size()) break;
  }
  return result;
}

}  // namespace quarro::app
