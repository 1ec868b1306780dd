// The workspace-list watch of one region: each socket it opens yields whole lists until it ends. It never
// reconnects by itself; the caller decides when to open the next socket.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>

#include "workspaces/WatchStream.hpp"
#include "workspaces/WorkstationsSnapshot.hpp"

namespace quarro::app {

class WorkstationsWatcher {
 public:
  // None when no watch address can be formed from the base URL.
  static std::optional<WorkstationsWatcher> make(std::string_view baseUrl, std::string_view accessToken);

  // Opens a new socket now.
  std::unique_ptr<WatchStream<WorkstationsSnapshot>> snapshots(boost::asio::any_io_executor executor) const;
  const std::string& url() const { return url_; }

 private:
  explicit WorkstationsWatcher(std::string url) : url_(std::move(url)) {}
  std::string url_;
};

}  // namespace quarro::app
