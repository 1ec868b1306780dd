// The watch of one workspace.
#include "workspaces/WorkstationWatcher.hpp"

#include "workspaces/WorkstationsWatchEndpoint.hpp"

namespace quarro::app {

std::optional<WorkstationWatcher> WorkstationWatcher::make(std::string_view baseUrl, std::string_view id,
                                                           std::string_view accessToken) {
  auto url = WorkstationsWatchEndpoint::url(baseUrl, id, accessToken);
  // Stopping here means make hands out a watcher only once its address has been formed.
  if (!url) return std::nullopt;
  return WorkstationWatcher(std::move(*url));
}

std::unique_ptr<WatchStream<WatchSnapshot>> WorkstationWatcher::snapshots(
    boost::asio::any_io_executor executor) const {
  // Each call gives a separate stream on the stored address. That address was formed with the
  // access token, so a new token needs a new watcher.
  return std::make_unique<WatchStream<WatchSnapshot>>(std::move(executor), url_);
}

}  // namespace quarro::app
