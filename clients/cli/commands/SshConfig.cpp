// Writes ~/.quarro/ssh_config and known_hosts from the orchestrator's answers, and includes them once.
#include "commands/SshConfig.hpp"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include "quarro/platform/foundation/ShellQuote.hpp"

#include "api/Auth.hpp"
#include "api/MachineCalls.hpp"
#include "api/OrchestratorApi.hpp"
#include "commands/JobCommands.hpp"
#include "commands/SshKey.hpp"
#include "support/Files.hpp"
#include "support/Output.hpp"
#include "support/Settings.hpp"
#include "support/Unicode.hpp"

namespace quarro::cli {

namespace {

constexpr std::int64_t defaultPort = 48022;

// True when each byte is a letter, a digit or listed in extra; an empty string passes, so callers
// that need a value test for that themselves. The loop variable is unsigned because isalnum is
// undefined for negative char values.
bool asciiIn(std::string_view s, std::string_view extra) {
  for (unsigned char c : s) {
    if (!(std::isalnum(c) || extra.find(static_cast<char>(c)) != std::string_view::npos)) return false;
  }
  return true;
}

std::string workspaceLabel(const Workstation& ws) {
  return ws.name.empty() ? ws.id : ws.name;
}

// Why an address may not be written, or empty; every value here comes from the service.
std::string unsafeAccess(const SSHAccess& ssh) {
  if (auto why = unsafeHostName(ssh.hostname); !why.empty()) return why;
  if (auto why = unsafeUser(ssh.user); !why.empty()) return why;
  // Zero is let through because it stands for a record without a port, which portOf turns into the
  // default.
  if (ssh.port < 0 || ssh.port > 65535) return fmt::format("the port {} is out of range", ssh.port);
  return "";
}

std::int64_t portOf(const SSHAccess& ssh) {
  return ssh.port == 0 ? defaultPort : ssh.port;
}

// A missing or malformed key costs only this line: writeSshConfig still writes the Host block. The
// result has the bracketed form with a port, such as "[dev.example]:48022 ssh-ed25519 AAAA", and
// ends in a newline so that lines can be joined.
std::string knownHostsLine(const std::string& label, const SSHAccess& ssh) {
  if (ssh.hostKey.empty()) return "";
  if (auto why = unsafeHostKey(ssh.hostKey); !why.empty()) {
    std::fprintf(stderr, "skipping the host key of %s: %s\n", shown(label).c_str(), why.c_str());
    return "";
  }
  // The port ssh will check the key for: a record without a port is reached at the default one.
  return fmt::format("[{}]:{} {}\n", ssh.hostname, portOf(ssh), ssh.hostKey);
}

// Keeps a file's mode when it exists, less any write access for others, which ssh would refuse and which
// would let them redirect connections; new files get 0600.
mode_t modeFor(const std::string& path) {
  struct stat st {};
  // The set-id and sticky bits are kept along with the rest, and only group and other write are
  // cleared: 0664 becomes 0644, while 0600 stays as it is.
  if (::stat(path.c_str(), &st) == 0) return st.st_mode & 07777 & ~mode_t{S_IWGRP | S_IWOTH};
  return 0600;
}

}  // namespace

std::string unsafeHostName(const std::string& host) {
  if (host.empty()) return "the host name is empty";
  // ssh would take a leading "-" on its command line as an option.
  if (host[0] == '-') return "the host name begins with \"-\"";
  // A DNS name, an IPv4 address or an IPv6 address: nothing ssh or a shell would read twice.
  if (!asciiIn(host, ".-:_"))
    return "the host name " + quote(host) + " has characters a host name cannot have";
  return "";
}

std::string unsafeUser(const std::string& user) {
  // An empty user is accepted because the Host blocks then write "quarro".
  if (user.empty()) return "";
  if (user[0] == '-' || !asciiIn(user, "._-")) return "the user " + quote(user) + " is not a plain user name";
  return "";
}

// Checks a name that goes on a Host line, where a space separates patterns, "*", "?" and "!" are
// pattern syntax and a line break starts a new directive. A machine called "gpu*" would otherwise
// match every host that begins with gpu. Letters outside ASCII are allowed.
std::string unsafeHostAlias(const std::string& name) {
  if (name.empty()) return "the name is empty";
  if (name[0] == '-') return "the name " + quote(name) + " begins with \"-\"";
  std::string bad;
  forEachChar(name, [&](char32_t c, std::string_view) {
    if (c <= 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0xFFFD || c == 0x2028 || c == 0x2029 ||
        std::u32string_view(U"%\"'`$\\#*?!,;&|<>(){}[]=").find(c) != std::u32string_view::npos) {
      bad = "the name " + quote(name) + " has characters ssh would read as more than a name";
    }
  });
  return bad;
}

// Requires a key type, one space and more text after it, as in "ssh-ed25519 AAAA". A line break is
// outside the allowed set, so one key cannot add a second line to known_hosts.
std::string unsafeHostKey(const std::string& key) {
  if (!asciiIn(key, "+/=@.-_ ") || key.find("  ") != std::string::npos) return "it is not a single key line";
  auto space = key.find(' ');
  if (space == std::string::npos || space == 0 || space + 1 >= key.size())
    return "it is not a single key line";
  return "";
}

// The id is written unquoted into the ProxyCommand line, which a shell runs, so only plain
// characters may pass.
std::string unsafeWorkspaceId(const std::string& id) {
  if (id.empty() || id[0] == '-' || !asciiIn(id, "._-")) return "its id " + quote(id) + " is not a plain id";
  return "";
}

// Turns a display name into something easy to type: " My_GPU box! " is trimmed and lowered, its
// underscore and space become hyphens and the "!" is dropped, giving "my-gpu-box". Letters and
// digits of other scripts are kept.
std::string alias(const Workstation& ws) {
  std::string lowered = toLower(trimSpace(ws.name));
  std::string out;
  forEachChar(lowered, [&](char32_t c, std::string_view bytes) {
    if (c == ' ' || c == '_') {
      out += '-';
    } else if (c == '-' || c == '.') {
      out += static_cast<char>(c);
    } else if ((isLetter(c) || isDecimalDigit(c)) && !(c == U'\uFFFD' && bytes != "\xEF\xBF\xBD")) {
      out.append(bytes);
    }
  });
  // Hyphens at either end are cut, so the alias cannot begin with "-" and look like an option. If
  // nothing remains, the slug stands in, and that may be empty too.
  std::size_t b = 0, e = out.size();
  while (b < e && out[b] == '-') ++b;
  while (e > b && out[e - 1] == '-') --e;
  out = out.substr(b, e - b);
  return out.empty() ? ws.slug : out;
}

// Tries the plain alias, then the alias with the organization added, then the slug. If "dev" is
// taken, a workspace in "Team One" becomes "dev-team-one". The chosen name is recorded in taken,
// so calls must share one set and their order decides who gets the short name.
std::string uniqueAlias(std::set<std::string>& taken, const Workstation& ws) {
  std::string candidate = alias(ws);
  if (taken.contains(candidate) && ws.org) {
    Workstation orgOnly;
    orgOnly.name = ws.org->name;
    if (std::string orgAlias = alias(orgOnly); !orgAlias.empty()) candidate += "-" + orgAlias;
  }
  if (taken.contains(candidate) && !ws.slug.empty()) candidate = ws.slug;
  // A name another entry already answers to would send ssh to the wrong place: then no alias at all.
  if (!candidate.empty() && taken.contains(candidate)) return "";
  taken.insert(candidate);
  return candidate;
}

std::string proxyCommandWord(const std::string& path) {
  // ssh expands %-tokens in ProxyCommand and hands the line to the shell.
  if (asciiIn(path, "/._+-@,:")) return path;
  // A line break or other control character would end the ProxyCommand line early: the shell finds the
  // tool by name instead.
  for (unsigned char c : path) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return "quarro";
  }
  std::string escaped;
  // Each "%" is doubled so that ssh turns it back into one: "/opt/100%/quarro" is written with
  // "100%%".
  for (char c : path) escaped += c == '%' ? std::string("%%") : std::string(1, c);
  // A path whose only unusual characters are blanks needs just double quotes, as nothing in this
  // set is special inside them. Anything else, including a path with "%", gets full shell quoting.
  if (asciiIn(path, "/._+-@,: \t")) return "\"" + escaped + "\"";
  return platform::foundation::shellQuote(escaped);
}

std::string proxyCommandPath() {
  // Worked out once per process, since the path is the same for each Host block. If the link
  // cannot be read, the bare name "quarro" leaves the search to the shell.
  static const std::string path = [] {
    char buf[PATH_MAX + 1] = {};
    auto n = ::readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0) return std::string("quarro");
    // readlink does not end its result with a null byte, so the length comes from its return
    // value.
    std::string p(buf, static_cast<std::size_t>(n));
    char resolved[PATH_MAX + 1] = {};
    if (::realpath(p.c_str(), resolved) != nullptr) p = resolved;
    return p;
  }();
  return proxyCommandWord(path);
}

// Block for a workspace. It answers to the alias and to the host name; an empty aliasName leaves
// only the host name. The values go in unescaped, so the caller must have run them through the
// unsafe checks first.
std::string hostBlockAs(const SSHAccess& ssh, const std::string& aliasName, const Workstation& ws) {
  std::string b = fmt::format("Host {} {}\n", aliasName, ssh.hostname);
  b += fmt::format("  HostName {}\n", ssh.hostname);
  b += fmt::format("  User {}\n", ssh.user.empty() ? "quarro" : ssh.user);
  b += fmt::format("  Port {}\n", portOf(ssh));
  // This setting replaces ssh's default list, so the user's own known_hosts has to be named as
  // well.
  b += "  UserKnownHostsFile ~/.quarro/known_hosts ~/.ssh/known_hosts\n";
  if (haveLocalKey()) b += "  IdentityFile ~/.quarro/id_ed25519\n";
  // Connections go through this tool's own proxy command, which gets the workspace id; ssh fills
  // in %p with the port.
  b += fmt::format("  ProxyCommand {} ssh proxy {} %p\n", proxyCommandPath(), ws.id);
  b += "  ControlMaster auto\n";
  // ssh expands these to user, host and port, which gives each destination its own
  // shared-connection socket.
  b += "  ControlPath ~/.quarro/ssh-%r@%h-%p\n";
  b += "  ControlPersist 60s\n\n";
  return b;
}

// Same layout as hostBlockAs but without a ProxyCommand, so ssh connects to a machine's address
// directly. Settings common to both kinds of block must be changed in both functions.
std::string machineHostBlock(const std::string& machineName, const SSHAccess& ssh) {
  std::string b = fmt::format("Host {} {}\n", machineName, ssh.hostname);
  b += fmt::format("  HostName {}\n", ssh.hostname);
  b += fmt::format("  User {}\n", ssh.user.empty() ? "quarro" : ssh.user);
  b += fmt::format("  Port {}\n", portOf(ssh));
  b += "  UserKnownHostsFile ~/.quarro/known_hosts ~/.ssh/known_hosts\n";
  if (haveLocalKey()) b += "  IdentityFile ~/.quarro/id_ed25519\n";
  b += "  ControlMaster auto\n";
  b += "  ControlPath ~/.quarro/ssh-%r@%h-%p\n";
  b += "  ControlPersist 60s\n\n";
  return b;
}

namespace {

// One Host block to write: a workspace's own (machine empty) or one of its machines.
struct HostEntry {
  Workstation workspace;
  // Also picks the kind of block in writeSshConfig: hostBlockAs when empty, machineHostBlock
  // otherwise.
  std::string machine;
  SSHAccess ssh;
};

// Adds to entries and reports no failure to the caller: if the listing fails, the workspace's own
// entry stays and only its machines are missing. A machine without an address is passed over
// silently, one with an unsafe value with a message.
void collectMachines(const Context& ctx, const Workstation& ws, std::vector<HostEntry>& entries) {
  auto list = listMachines(ctx, ws);
  if (!list) {
    std::fprintf(stderr, "skipping the machines of %s: %s\n", shown(workspaceLabel(ws)).c_str(),
                 shownProse(list.error().text()).c_str());
    return;
  }
  for (const auto& m : list->machines) {
    if (!m.ssh || m.ssh->hostname.empty()) continue;
    // A machine's name is written as it stands, not reduced by alias(), so it is checked before it
    // becomes an entry.
    std::string why = unsafeHostAlias(m.machine.name);
    if (why.empty()) why = unsafeAccess(*m.ssh);
    if (!why.empty()) {
      std::fprintf(stderr, "skipping the machine %s of %s: %s\n", quote(m.machine.name).c_str(),
                   shown(workspaceLabel(ws)).c_str(), why.c_str());
      continue;
    }
    entries.push_back({ws, m.machine.name, *m.ssh});
  }
}

}  // namespace

// The host name is preferred because writeSshConfig may leave a machine's name out when another
// entry already has it.
std::string machineSshHost(const MachineView& m) {
  return m.ssh && !m.ssh->hostname.empty() ? m.ssh->hostname : m.machine.name;
}

// Asks the service for the current host name first. If that fails or gives none, the name is built
// from the slug and the workspace domain, or from the alias when there is no slug.
std::string workspaceSshHost(const Context& ctx, const Workstation& ws) {
  if (auto view = getWorkstation(ctx, ws);
      view && view->runtime && view->runtime->ssh && !view->runtime->ssh->hostname.empty()) {
    return view->runtime->ssh->hostname;
  }
  return ws.slug.empty() ? alias(ws) : ws.slug + "." + workspaceDomain();
}

Result<std::string> sshConfigFor(const Context& ctx, const std::string& host, const std::string& label) {
  auto path = generatedSshConfigPath();
  if (!path) return std::unexpected(path.error());
  // A host already in the file needs no rewrite, which spares the service calls for each
  // workspace.
  if (sshConfigKnows(*path, host)) return *path;
  if (auto w = writeSshConfig(ctx); !w) {
    return fail(
        Error::wrap("the ssh config does not know " + label + " yet, and rewriting it failed: ", w.error()));
  }
  // Checked again because a rewrite can succeed and still leave this host out, for example when it
  // has no host name yet.
  if (!sshConfigKnows(*path, host)) {
    return fail(label +
                " has no SSH address yet — a machine that has only just been attached gets one when it comes "
                "up, in a minute or two");
  }
  return *path;
}

Status ensureInclude() {
  auto home = homeDir();
  if (!home) return std::unexpected(home.error());
  auto generated = generatedSshConfigPath();
  if (!generated) return std::unexpected(generated.error());
  auto userConfig = userSshConfigPath();
  if (!userConfig) return std::unexpected(userConfig.error());
  std::string shown = *generated;
  // Shortens the path for the Include line: "/home/me/.quarro/ssh_config" becomes
  // "~/.quarro/ssh_config" when home is "/home/me".
  if (auto at = shown.find(*home); at != std::string::npos) shown.replace(at, home->size(), "~");
  std::string line = "Include " + shown;
  if (auto r = makeDirs(dirName(*userConfig)); !r) return r;
  // The user's own file, often long with many hosts; but not a stream without end.
  constexpr std::size_t userConfigLimit = 4 * 1024 * 1024;
  auto old = readFile(*userConfig, userConfigLimit);
  // Only a missing file may count as empty. Going on after another read error would replace the
  // user's config with the Include line alone.
  if (!old && old.error().kind != ReadError::missing) return fail(old.error().message);
  std::string text = old ? *old : std::string();
  // Finding the line already there ends the work, so repeated runs do not add it twice.
  if (text.find(line) != std::string::npos) return {};
  std::string updated = "# Quarro workspaces. Regenerate with `quarro ssh config`.\n" + line + "\n";
  // The Include goes above the old text because ssh would treat one placed after a Host line as
  // part of that block, and because the first value found for an option wins.
  if (!text.empty()) updated += "\n" + text;
  // A linked config (dotfiles) is updated where it really lives, so the link stays.
  std::string target = *userConfig;
  char resolved[PATH_MAX + 1] = {};
  if (old && ::realpath(userConfig->c_str(), resolved) != nullptr) target = resolved;
  if (auto r = replaceFile(target, updated, modeFor(target)); !r) return r;
  std::fprintf(stderr, "Added an Include line to %s\n", userConfig->c_str());
  return {};
}

// Gathers all entries first, then names them, then writes. A failed workspace listing returns
// before any file is touched, so the previous config survives, while trouble with a single
// workspace only skips that one.
Status writeSshConfig(const Context& ctx) {
  auto all = listWorkstations(ctx);
  if (!all) return std::unexpected(all.error());
  auto configPath = generatedSshConfigPath();
  if (!configPath) return std::unexpected(configPath.error());
  std::string config =
      "# Generated by `quarro ssh config`. Edits are lost on the next run.\n"
      "#\n"
      "# Each workspace and machine answers at a name that outlives the computer under it: stopping one and "
      "starting it again gives it a different public IP.\n"
      "\n";
  std::vector<HostEntry> entries;
  for (const auto& ws : *all) {
    auto view = getWorkstation(ctx, ws);
    if (!view) {
      std::fprintf(stderr, "skipping %s: %s\n", shown(workspaceLabel(ws)).c_str(),
                   shownProse(view.error().text()).c_str());
      continue;
    }
    // Passing over a workspace here also leaves out its machines, since they are collected only
    // after its own entry is accepted.
    if (!view->runtime || !view->runtime->ssh || view->runtime->ssh->hostname.empty()) continue;
    const SSHAccess& ssh = *view->runtime->ssh;
    std::string why = unsafeWorkspaceId(ws.id);
    if (why.empty()) why = unsafeAccess(ssh);
    if (!why.empty()) {
      std::fprintf(stderr, "skipping %s: %s\n", shown(workspaceLabel(ws)).c_str(), why.c_str());
      continue;
    }
    // Entries keep this order when names are given out: a workspace comes before its own machines,
    // and an earlier workspace's machines before a later workspace.
    entries.push_back({ws, "", ssh});
    collectMachines(ctx, ws, entries);
  }
  // Every host name is taken before any alias is given, so no alias can be another entry's host name, and
  // an alias given once is never given again.
  std::set<std::string> taken;
  for (const auto& e : entries) taken.insert(e.ssh.hostname);
  std::set<std::string> written;
  std::string knownHosts;
  int count = 0;
  for (const auto& e : entries) {
    const std::string label = e.machine.empty() ? workspaceLabel(e.workspace) : e.machine;
    // ssh uses the first match for each option, so a second block for the same host name would be
    // mixed with the first. The first entry keeps it and later ones are dropped with a message.
    if (!written.insert(e.ssh.hostname).second) {
      std::fprintf(stderr, "skipping %s: another entry has its host name %s\n", shown(label).c_str(),
                   e.ssh.hostname.c_str());
      continue;
    }
    if (e.machine.empty()) {
      std::string name = uniqueAlias(taken, e.workspace);
      if (!name.empty() && !unsafeHostAlias(name).empty()) name.clear();  // still reachable by its host name
      config += hostBlockAs(e.ssh, name, e.workspace);
    } else {
      std::string name = e.machine;
      // A machine whose name is taken gets no substitute as a workspace would; it keeps its block
      // under the host name alone.
      if (!taken.insert(name).second) {
        std::fprintf(stderr, "the machine %s of %s answers only at %s: another entry has its name\n",
                     quote(e.machine).c_str(), shown(workspaceLabel(e.workspace)).c_str(),
                     e.ssh.hostname.c_str());
        name.clear();
      }
      config += machineHostBlock(name, e.ssh);
    }
    knownHosts += knownHostsLine(label, e.ssh);
    ++count;
  }
  if (auto r = makeDirs(dirName(*configPath)); !r) return r;
  if (auto r = replaceFile(*configPath, config, modeFor(*configPath)); !r) return r;
  std::string knownPath = dirName(*configPath) + "/known_hosts";
  if (auto r = replaceFile(knownPath, knownHosts, modeFor(knownPath)); !r) return r;
  // Comes last, so the user's config gains the Include only once the generated files are in place.
  if (auto r = ensureInclude(); !r) return r;
  if (count == 0) {
    std::fputs("No workspaces with a hostname yet. Nothing to write.\n", stderr);
  } else if (count == 1) {
    std::fprintf(stderr, "Wrote 1 workspace to %s\n", configPath->c_str());
  } else {
    std::fprintf(stderr, "Wrote %d workspaces to %s\n", count, configPath->c_str());
  }
  return {};
}

}  // namespace quarro::cli
