// The link hand-off socket: a Unix socket in the user's runtime directory, accepting one line per connection
// from processes of the same user only.
#include "quarro/platform/ui/UrlSchemeHandoff.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "UiLog.hpp"

namespace quarro::platform::ui {

namespace {
using boost::asio::local::stream_protocol;
// Carries app links from a newly started process to the one already running. listen prepares the
// folders, binds the socket and starts the accept loop; each connection goes to serve, which
// checks the peer's user and the link before onLink gets it. sendToRunningInstance is the other
// end and writes the link and a newline. Both ends apply isAppLink, which uses this limit. The
// handlers run on the io_context given to listen, so links arrive only while it runs.
constexpr std::size_t maxLink = 8192;

// Creates the missing folders of `dir`, each for our user alone, so nobody else can connect or swap the
// socket. Folders that already exist (a runtime directory, /tmp) keep their owner's permissions.
std::expected<void, std::string> makePrivateFolders(const std::filesystem::path& dir) {
  // Filled deepest first and created in reverse, because mkdir makes one level at a time: if only
  // /run exists, /run/a/b is collected as b, a and created as a, b.
  std::vector<std::filesystem::path> missing;
  std::error_code ec;
  for (auto p = dir; !p.empty() && !std::filesystem::exists(p, ec); p = p.parent_path()) {
    missing.push_back(p);
    // The root is its own parent, so the loop would never end there.
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0) {
      // Made meanwhile by someone else: not ours to change.
      if (errno == EEXIST) continue;
      return std::unexpected(fmt::format("cannot create {}: {}", it->string(), std::strerror(errno)));
    }
    // mkdir's mode passes through the umask; the folder is ours, so it is set exactly.
    if (::chmod(it->c_str(), 0700) != 0)
      return std::unexpected(fmt::format("cannot protect {}", it->string()));
  }
  return {};
}
}  // namespace

// Must be owned by a shared_ptr, since accept and serve call shared_from_this. The pending accept
// holds a reference, so this object can outlive the UrlSchemeHandoff until closing the acceptor
// aborts that accept.
struct UrlSchemeHandoff::Impl : std::enable_shared_from_this<UrlSchemeHandoff::Impl> {
  explicit Impl(boost::asio::io_context& io) : acceptor(io) {}
  stream_protocol::acceptor acceptor;
  std::function<void(const std::string&)> onLink;
  std::filesystem::path path;

  void accept() {
    auto self = shared_from_this();
    acceptor.async_accept([self](boost::system::error_code ec, stream_protocol::socket socket) {
      // Closing the acceptor leads here. Not accepting again releases self and ends the loop;
      // after other errors it goes on.
      if (ec == boost::asio::error::operation_aborted) return;
      if (!ec) self->serve(std::move(socket));
      self->accept();
    });
  }

  void serve(stream_protocol::socket socket) {
    ucred cred{};
    socklen_t len = sizeof cred;
    // Only our own user may hand us links.
    if (getsockopt(socket.native_handle(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
        cred.uid != getuid()) {
      uiLog().warning("refused a link hand-off from another user");
      return;
    }
    // The read returns at once, so its handler shares ownership of the socket and the buffer; the
    // connection closes when the handler is gone.
    auto s = std::make_shared<stream_protocol::socket>(std::move(socket));
    // The cap makes a read fail when the buffer fills up without a newline, so a peer cannot make
    // it grow endlessly.
    auto buf = std::make_shared<boost::asio::streambuf>(maxLink);
    // Weak, so that a silent connection does not keep the object alive after the hand-off has
    // ended.
    std::weak_ptr<Impl> weak = shared_from_this();
    boost::asio::async_read_until(
        *s, *buf, '\n', [s, buf, weak](boost::system::error_code ec, std::size_t n) {
          auto self = weak.lock();
          if (!self || ec) return;
          // n counts up to and including the newline; buf may hold further bytes, which are
          // ignored.
          std::string line(boost::asio::buffers_begin(buf->data()),
                           boost::asio::buffers_begin(buf->data()) + std::ptrdiff_t(n));
          while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
          if (!isAppLink(line)) {
            uiLog().warning("ignored a handed-off link of another scheme");
            return;
          }
          if (self->onLink) self->onLink(line);
        });
  }
};

// An unset or empty variable falls back to a folder per user, such as
// /tmp/quarro-1000/quarro/url-handoff.sock for user id 1000. Sender and listener must agree on the
// path.
std::filesystem::path UrlSchemeHandoff::defaultSocketPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::filesystem::path base =
      runtime && *runtime ? std::filesystem::path(runtime)
                          : std::filesystem::temp_directory_path() / fmt::format("quarro-{}", getuid());
  return base / "quarro" / "url-handoff.sock";
}

// The scheme matches in either case and something must follow it, so the bare 11 bytes
// "app.quarro:" are refused. Control characters are refused too, as a newline inside a link would
// end the line early on the socket.
bool UrlSchemeHandoff::isAppLink(const std::string& url) {
  static const std::string scheme = "app.quarro:";
  if (url.size() <= scheme.size() || url.size() > maxLink) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

// False covers a refused link, no listener and a failed write. True says only that the bytes were
// written, not that the other side accepted them.
bool UrlSchemeHandoff::sendToRunningInstance(const std::string& url,
                                             const std::filesystem::path& socketPath) {
  if (!isAppLink(url)) return false;
  boost::asio::io_context io;
  stream_protocol::socket socket(io);
  boost::system::error_code ec;
  socket.connect(stream_protocol::endpoint(socketPath.string()), ec);
  if (ec) return false;
  boost::asio::write(socket, boost::asio::buffer(url + "\n"), ec);
  return !ec;
}

std::expected<std::unique_ptr<UrlSchemeHandoff>, std::string> UrlSchemeHandoff::listen(
    boost::asio::io_context& io, std::function<void(const std::string&)> onLink,
    const std::filesystem::path& socketPath) {
  std::error_code fsError;
  if (auto made = makePrivateFolders(socketPath.parent_path()); !made) return std::unexpected(made.error());

  auto impl = std::make_shared<Impl>(io);
  impl->onLink = std::move(onLink);
  impl->path = socketPath;
  boost::system::error_code ec;
  stream_protocol::endpoint endpoint(socketPath.string());
  impl->acceptor.open(endpoint.protocol(), ec);
  if (!ec) impl->acceptor.bind(endpoint, ec);
  if (ec == boost::asio::error::address_in_use) {
    // A live instance answers; a stale socket file from a crashed one is replaced.
    stream_protocol::socket probe(io);
    boost::system::error_code probeError;
    probe.connect(endpoint, probeError);
    if (!probeError) return std::unexpected(std::string("another instance is already receiving links"));
    std::filesystem::remove(socketPath, fsError);
    ec.clear();
    // The acceptor stays open after the failed bind, so only the bind is repeated.
    impl->acceptor.bind(endpoint, ec);
  }
  if (!ec) impl->acceptor.listen(boost::asio::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected(fmt::format("cannot listen on {}: {}", socketPath.string(), ec.message()));
  // Comes after every error return, so a failed listen leaves no handler holding impl.
  impl->accept();
  auto handoff = std::unique_ptr<UrlSchemeHandoff>(new UrlSchemeHandoff());
  handoff->impl_ = std::move(impl);
  return handoff;
}

// Closing aborts the pending accept, whose handler then lets go of its reference. With the socket
// file removed, the next listen can bind without probing for a stale one.
UrlSchemeHandoff::~UrlSchemeHandoff() {
  if (!impl_) return;
  boost::system::error_code ec;
  impl_->acceptor.close(ec);
  std::error_code fsError;
  std::filesystem::remove(impl_->path, fsError);
}

std::string UrlSchemeHandoff::desktopEntry(const std::string& executable) {
  // Exec quotes the path; %u passes the link as one argument.
  std::string quoted;
  for (char c : executable) {
    // These four get a backslash, so /opt/a$b becomes /opt/a\$b.
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return fmt::format(
      "[Desktop Entry]\nType=Application\nName=Quarro\nExec=\"{}\" %u\nTerminal=false\nNoDisplay=false\n"
      "MimeType=x-scheme-handler/app.quarro;\nCategories=Network;RemoteAccess;\n",
      quoted);
}

}  // namespace quarro::platform::ui
