// Application logos fetched once per address: SVG drawn by the design system's vector renderer at 128
// pixels, else PNG or JPEG decoded, within limits on bytes and pixels. An address that gave no image is
// tried again after a while, and a failed transfer at the next ask.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/dispatch/Clock.hpp"
#include "quarro/platform/ui/Bitmap.hpp"

#include "models/ServiceRef.hpp"
#include "orchestrator/UrlSession.hpp"

namespace quarro::app {

class AppLogoCache {
 public:
  using Image = std::shared_ptr<const platform::ui::Bitmap>;

  static constexpr std::size_t maxBytes = 512 * 1024;
  static constexpr std::size_t maxPixels = 1024 * 1024;  // width times height of a bitmap logo
  static constexpr int renderPixels = 128;
  static constexpr std::chrono::minutes retryAfter{10};

  struct Services {
    UrlSession session = sharedUrlSession();
    ServiceRef<platform::dispatch::Clock> clock = platform::dispatch::Clock::system();
  };

  AppLogoCache();
  explicit AppLogoCache(Services services);
  static AppLogoCache& shared();

  platform::dispatch::Async<std::optional<Image>> load(std::string url);

  // The logo address of a catalogue path on the orchestrator's host: built with a URL library, only for a
  // path on that host (no other scheme, host or port can come in through the path).
  static std::optional<std::string> logoUrl(std::string_view baseUrl, std::string_view logoPath);
  // SVG first, then PNG or JPEG; none beyond the limits.
  static std::optional<Image> decode(std::string_view body);

 private:
  Services services_;
  std::map<std::string, Image> images_;
  std::map<std::string, platform::dispatch::Clock::TimePoint> undecodable_;  // until when not to ask again
};

}  // namespace quarro::app
