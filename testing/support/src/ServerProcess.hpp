// What the WebDAV server runners share: a temporary root, a free loopback port, the server as a child of
// the test, and files placed in the share behind its back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quarro::testing::detail {

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& content);
void replaceAll(std::string& text, const std::string& from, const std::string& to);

// A port free on the loopback address ("127.0.0.1" or "::1") just now; the server may still lose it to
// another process before it binds, so callers retry on "in use".
std::uint16_t freePort(const std::string& address);
bool accepts(const std::string& address, std::uint16_t port);
// "127.0.0.1:8443" or "[::1]:8443".
std::string hostAndPort(const std::string& address, std::uint16_t port);

// As root a server hands its work to this unprivileged user, who must own what it writes.
inline constexpr const char* kServiceUser = "www-data";
bool serviceUserUsable();
void giveToService(const std::filesystem::path& path);

// A fresh directory under the system temp folder, readable by the service user.
std::filesystem::path makeServerRoot(const std::string& prefix);
// Writes a file (or folder, with a trailing "/") below the share, owned by the service user, with the file
// and the folders whose entries it changed made older than a second.
void putBelow(const std::filesystem::path& share, const std::string& relativePath,
              const std::string& content);

// Starts the program as a child that goes down with the test process; its output goes to `log`.
int spawn(const std::vector<std::string>& args, const std::filesystem::path& log);
// Whether the child ended (and is reaped; `pid` is then -1).
bool ended(int& pid);
// Ends the child: SIGTERM, SIGKILL after ten seconds.
void stopChild(int& pid);

}  // namespace quarro::testing::detail
