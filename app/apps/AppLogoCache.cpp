// Fetching, decoding and keeping application logos.
#include "apps/AppLogoCache.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "design/VectorMark.hpp"

namespace quarro::app {

// Loads application logos over HTTP and remembers the outcome per URL. After its two maps, load
// asks the session and passes a 200 body to decode, which tries a vector mark before a bitmap.
// Pictures stay in images_, while failures in undecodable_ expire.
AppLogoCache::AppLogoCache() : AppLogoCache(Services{}) {}

AppLogoCache::AppLogoCache(Services services) : services_(std::move(services)) {}

// Allocated once and never deleted, so no destructor runs at exit while other code may still use
// the cache.
AppLogoCache& AppLogoCache::shared() {
  static AppLogoCache* cache = new AppLogoCache();
  return *cache;
}

std::optional<std::string> AppLogoCache::logoUrl(std::string_view baseUrl, std::string_view logoPath) {
  auto base = boost::urls::parse_absolute_uri(baseUrl);
  auto path = boost::urls::parse_relative_ref(logoPath);
  // The logo must stay on the base's host: "//other/a.png" has an authority and "a.png" is not
  // absolute, so both give nullopt.
  if (!base || !path || path->has_authority() || !path->is_path_absolute()) return std::nullopt;
  boost::urls::url out(*base);
  // Replaces the base's own path: /api with /logos/a.png gives /logos/a.png.
  out.set_encoded_path(path->encoded_path());
  if (path->has_query())
    out.set_encoded_query(path->encoded_query());
  else
    out.remove_query();
  out.remove_fragment();
  return std::string(out.buffer());
}

std::optional<AppLogoCache::Image> AppLogoCache::decode(std::string_view body) {
  if (body.size() > maxBytes) return std::nullopt;
  if (auto rendered = VectorMark::render(body, renderPixels)) return rendered->bitmap();
  // The decoder refuses a picture over the bound from its own reading of the header, before it unpacks it.
  auto bitmap = platform::ui::Bitmap::decode(std::vector<std::uint8_t>(body.begin(), body.end()), maxPixels);
  if (!bitmap) return std::nullopt;
  return Image(*bitmap);
}

platform::dispatch::Async<std::optional<AppLogoCache::Image>> AppLogoCache::load(std::string url) {
  if (auto it = images_.find(url); it != images_.end()) co_return it->second;
  if (auto it = undecodable_.find(url); it != undecodable_.end()) {
    if (services_.clock->now() < it->second) co_return std::nullopt;
    undecodable_.erase(it);
  }
  platform::net::HttpRequest request;
  request.url = url;
  request.timeout = std::chrono::seconds{30};
  auto answer = co_await services_.session(std::move(request));
  if (!answer) co_return std::nullopt;  // a failed transfer is tried again next time
  std::optional<Image> image;
  // Any other status leaves image empty and so waits out retryAfter like an undecodable body.
  if (answer->status == 200) image = decode(answer->body);
  if (!image) {
    undecodable_[url] = services_.clock->now() + retryAfter;
    co_return std::nullopt;
  }
  images_[url] = *image;
  co_return image;
}

}  // namespace quarro::app
