// The workspace-list watch of one region.
#include "workspaces/WorkstationsWatcher.hpp"

#include "workspaces/WorkstationsWatchEndpoint.hpp"

namespace quarro::app {

// Forms the address once, before a watcher exists, so a refused address shows up as no watcher at
// all, and each call of snapshots() opens a separate stream on the same stored address and token.
std::optional<WorkstationsWatcher> WorkstationsWatcher::make(std::string_view baseUrl,
                                                             std::string_view accessToken) {
  auto url = WorkstationsWatchEndpoint::url(baseUrl, accessToken);
  if (!url) return std::nullopt;
  return WorkstationsWatcher(std::move(*url));
}

std::unique_ptr<WatchStream<WorkstationsSnapshot>> WorkstationsWatcher::snapshots(
    boost::asio::any_io_executor executor) const {
  return std::make_unique<WatchStream<WorkstationsSnapshot>>(std::move(executor), url_);
}

}  // namespace quarro::app
