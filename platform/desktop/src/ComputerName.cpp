// The pretty name lives in /etc/machine-info; hostnamectl is asked first because the host-name service
// may know a name that is not (yet) written there.
#include "quarro/platform/desktop/ComputerName.hpp"

#include <unistd.h>

#include <climits>
#include <fstream>
#include <sstream>

#include "quarro/platform/process/Run.hpp"

namespace quarro::platform::desktop {

namespace {

// Returns an empty string for blank text. Once a first non-blank is found, the search for the last
// one must succeed, so the length never underflows: for " Ann\n" start is 1, the last non-blank is
// 3 and the length is 3.
std::string trim(std::string_view text) {
  const char* blanks = " \t\r\n\v\f";
  auto start = text.find_first_not_of(blanks);
  if (start == std::string_view::npos) return {};
  return std::string(text.substr(start, text.find_last_not_of(blanks) - start + 1));
}

// Turns blank text into "no answer", which is what makes computerName move on to its next source.
std::optional<std::string> nonEmpty(std::string text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  return text;
}

// Undoes the shell-style quoting such files use: '...', "..." with backslash escapes, or a bare word.
std::string unquote(std::string_view value) {
  std::string out;
  char quote = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (quote == '\'') {
      if (c == '\'')
        quote = 0;
      else
        out += c;
    } else if (c == '\\' && i + 1 < value.size()) {
      out += value[++i];
    } else if (quote == '"') {
      if (c == '"')
        quote = 0;
      else
        out += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else {
      // Quoted and bare pieces simply join: "Ann"-'PC' gives Ann-PC.
      out += c;
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> prettyHostNameOf(std::string_view machineInfo) {
  std::istringstream lines{std::string(machineInfo)};
  std::optional<std::string> found;
  for (std::string line; std::getline(lines, line);) {
    std::string entry = trim(line);
    if (entry.rfind("PRETTY_HOSTNAME=", 0) != 0) continue;
    // 16 is the length of "PRETTY_HOSTNAME=" and must change with it. A later blank assignment
    // also counts: it resets an earlier name to nothing.
    found = nonEmpty(unquote(std::string_view(entry).substr(16)));  // the last assignment counts
  }
  return found;
}

ComputerNameSources ComputerNameSources::system() {
  ComputerNameSources sources;
  sources.hostnamectl = []() -> std::optional<std::string> {
    process::LaunchOptions options{.program = "hostnamectl",
                                   .arguments = {"--pretty"},
                                   .standardInput = process::Stdio::null,
                                   .standardOutput = process::Stdio::pipe,
                                   .standardError = process::Stdio::null};
    auto ran = process::run(options);
    if (!ran || !ran->status.success()) return std::nullopt;
    return nonEmpty(ran->standardOutput);
  };
  sources.hostName = []() -> std::optional<std::string> {
    // The array starts zeroed and its last byte is withheld from gethostname, so the text is
    // terminated even if the call fills all it was given.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return std::nullopt;
    return nonEmpty(name);
  };
  return sources;
}

// The first source with a non-blank name wins. An unset function or an unreadable file is passed
// over like a source without an answer. The functions' results are trimmed here because callers
// can supply their own; prettyHostNameOf already trims.
std::string computerName(const ComputerNameSources& sources) {
  if (sources.hostnamectl) {
    if (auto name = sources.hostnamectl(); name && !trim(*name).empty()) return trim(*name);
  }
  if (std::ifstream in{sources.machineInfo}) {
    std::stringstream text;
    text << in.rdbuf();
    if (auto name = prettyHostNameOf(text.str())) return *name;
  }
  if (sources.hostName) {
    if (auto name = sources.hostName(); name && !trim(*name).empty()) return trim(*name);
  }
  return {};
}

}  // namespace quarro::platform::desktop
