// ssh setup: one key pair per computer, registered once, then the ssh configuration written.
#include "commands/SshKey.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include <fmt/format.h>
#include "quarro/platform/foundation/Base64.hpp"
#include "quarro/platform/process/Run.hpp"

#include "api/Auth.hpp"
#include "api/OrchestratorApi.hpp"
#include "commands/SshConfig.hpp"
#include "support/Files.hpp"
#include "support/Output.hpp"

namespace quarro::cli {

namespace {

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (i < line.size()) {
    while (i < line.size() && space(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !space(line[i])) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// A public key line holds one key and a comment; anything much longer is not one.
constexpr std::size_t publicKeyLimit = 8 * 1024;

// The trimmed text when it is one line "ssh-ed25519 <base64 of an Ed25519 key blob> [comment]": only
// such a line is sent to the account as this computer's key.
std::optional<std::string> ed25519PublicKeyLine(const std::string& text) {
  std::string line = trimSpace(text);
  for (unsigned char c : line) {
    if (c < 0x20 && c != '\t') return std::nullopt;  // a second line, or bytes no key line holds
    if (c == 0x7f) return std::nullopt;
  }
  auto f = fields(line);
  if (f.size() < 2 || f[0] != "ssh-ed25519") return std::nullopt;
  auto blob = platform::foundation::base64Decode(f[1]);
  // The wire form: a length-prefixed key type, then the length-prefixed 32-byte public key.
  const std::string expected = std::string("\0\0\0\x0bssh-ed25519\0\0\0\x20", 19);
  if (!blob || blob->size() != expected.size() + 32 || !blob->starts_with(expected)) return std::nullopt;
  return line;
}

}  // namespace

Result<std::string> privateKeyPath() {
  auto dir = quarroDir();
  if (!dir) return dir;
  return *dir + "/id_ed25519";
}

bool haveLocalKey() {
  auto p = privateKeyPath();
  struct stat st {};
  return p && ::stat(p->c_str(), &st) == 0;
}

Result<std::string> runKeygen(const std::vector<std::string>& args) {
  namespace process = platform::process;
  // Found on PATH, else where Debian and Homebrew-like setups put it.
  std::optional<process::ProcessOutput> outcome;
  for (const char* program : {"ssh-keygen", "/usr/bin/ssh-keygen", "/usr/local/bin/ssh-keygen"}) {
    auto ran = process::run(
        process::LaunchOptions{.program = program, .arguments = args, .standardInput = process::Stdio::null});
    if (ran) {
      outcome = std::move(*ran);
      break;
    }
    if (ran.error().code != process::ProcessErrorCode::notFound) {
      return fail(Error::wrap("ssh-keygen: ", Error(ran.error().message)));
    }
  }
  if (!outcome) return fail(sshKeygenMissing());
  if (outcome->status.success()) return outcome->standardOutput;
  const bool exited = outcome->status.reason == process::ExitStatus::Reason::exited;
  if (exited && !trimSpace(outcome->standardError).empty())
    return fail("ssh-keygen: " + trimSpace(outcome->standardError));
  std::string why = exited ? fmt::format("exit status {}", outcome->status.number) : "signal: killed";
  return fail(Error::wrap("ssh-keygen: ", Error(why)));
}

Result<KeyPair> ensureKeyPair() {
  auto path = privateKeyPath();
  if (!path) return std::unexpected(path.error());
  if (auto r = makeDirs(dirName(*path)); !r) return std::unexpected(r.error());
  struct stat st {};
  if (::stat(path->c_str(), &st) != 0) {
    if (errno != ENOENT) return fail(fmt::format("stat {}: {}", *path, errnoText(errno)));
    // ssh-keygen writes a fresh name first; the pair is published by a link that never replaces a key,
    // so an interrupted run leaves no half key and two runs at once keep one key.
    auto tmp = randomUrlSafe(9);
    if (!tmp) return std::unexpected(tmp.error());
    std::string fresh = *path + "." + *tmp + ".tmp";
    auto discard = [&] {
      ::unlink(fresh.c_str());
      ::unlink((fresh + ".pub").c_str());
    };
    if (auto r = runKeygen({"-t", "ed25519", "-N", "", "-C", "quarro", "-f", fresh}); !r) {
      discard();
      return std::unexpected(r.error());
    }
    auto pub = readFile(fresh + ".pub", publicKeyLimit);
    if (!pub) {
      discard();
      return fail(
          Error::wrap("ssh-keygen reported success but wrote no public key: ", Error(pub.error().message)));
    }
    if (::link(fresh.c_str(), path->c_str()) != 0) {
      int err = errno;
      discard();
      if (err != EEXIST) return fail(fmt::format("link {}: {}", *path, errnoText(err)));
      return ensureKeyPair();  // another run made the key a moment ago: use that one
    }
    if (::rename((fresh + ".pub").c_str(), (*path + ".pub").c_str()) != 0) {
      (void)replaceFile(*path + ".pub", trimSpace(*pub) + "\n", 0644);
    }
    discard();
    return KeyPair{trimSpace(*pub), true};
  }
  // Anything else at the ".pub" path (another file linked there, a second line, another kind of key) is
  // not sent: the public key is derived from the private one again and written in its place.
  if (auto pub = readFile(*path + ".pub", publicKeyLimit)) {
    if (auto line = ed25519PublicKeyLine(*pub)) return KeyPair{*line, false};
  }
  // ssh-keygen would wait for ever on a named pipe, or read a device without end.
  if (!S_ISREG(st.st_mode))
    return fail(fmt::format("{}: it is {}, not a regular file", *path, fileKindText(st.st_mode)));
  auto derived = runKeygen({"-y", "-f", *path});
  if (!derived) return std::unexpected(derived.error());
  std::string line = trimSpace(*derived);
  (void)replaceFile(*path + ".pub", line + "\n", 0644);
  return KeyPair{line, false};
}

std::string keyMaterial(const std::string& line) {
  auto f = fields(trimSpace(line));
  if (f.size() < 2) return "";
  return f[0] + " " + f[1];
}

Result<bool> registerKey(const Context& ctx, const std::string& line, const std::string& label) {
  std::string mine = keyMaterial(line);
  if (mine.empty()) return fail("could not read the generated public key");
  auto keys = listSshKeys(ctx);
  if (!keys) return std::unexpected(keys.error());
  for (const auto& k : *keys) {
    if (keyMaterial(k.publicKey) == mine) return false;
  }
  if (auto r = addSshKey(ctx, label, line); !r) {
    if (auto* api = r.error().apiError(); api != nullptr && api->status == 409) return false;
    return std::unexpected(r.error());
  }
  return true;
}

std::string machineLabel() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return "quarro CLI";
  std::string name = trimSpace(buf);
  if (name.ends_with(".local")) name.resize(name.size() - 6);
  return name.empty() ? "quarro CLI" : name;
}

Status sshSetup(const Context& ctx, const std::string& label) {
  std::string useLabel = trimSpace(label).empty() ? machineLabel() : label;
  auto pair = ensureKeyPair();
  if (!pair) return std::unexpected(pair.error());
  if (pair->created)
    std::fprintf(stderr, "Created an SSH key for this machine: %s\n", privateKeyPath()->c_str());
  auto added = registerKey(ctx, pair->publicKeyLine, useLabel);
  if (!added) return std::unexpected(added.error());
  if (*added) std::fprintf(stderr, "Registered it with your account as %s.\n", quote(useLabel).c_str());
  return writeSshConfig(ctx);
}

}  // namespace quarro::cli
