// The watch of one workspace: each socket it opens yields its status and runtime until it ends.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>

#include "workspaces/WatchSnapshot.hpp"
#include "workspaces/WatchStream.hpp"

namespace quarro::app {

class WorkstationWatcher {
 public:
  // None when no watch address can be formed from the base URL.
  static std::optional<WorkstationWatcher> make(std::string_view baseUrl, std::string_view id,
                                                std::string_view accessToken);

  // Opens a new socket now.
  std::unique_ptr<WatchStream<WatchSnapshot>> snapshots(boost::asio::any_io_executor executor) const;
  const std::string& url() const { return url_; }

 private:
  explicit WorkstationWatcher(std::string url) : url_(std::move(url)) {}
  std::string url_;
};

}  // namespace quarro::app
