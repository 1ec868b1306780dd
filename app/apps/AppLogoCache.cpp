// Fetching, decoding and keeping application logos.
// g++ 12 warns wrongly about the frames of Asio coroutines at -O2.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "apps/AppLogoCache.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "design/VectorMark.hpp"

namespace quarro::app {

namespace {

std::uint32_t bigEndian(std::string_view b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i)
    v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

// Width and height from a PNG or JPEG header, so a small file that unpacks to a huge picture is refused
// before it is decoded.
std::optional<std::pair<std::int64_t, std::int64_t>> bitmapSize(std::string_view b) {
  if (b.size() >= 24 && b.substr(0, 8) == "\x89PNG\r\n\x1a\n" && b.substr(12, 4) == "IHDR")
    return std::pair<std::int64_t, std::int64_t>{bigEndian(b, 16, 4), bigEndian(b, 20, 4)};
  if (b.size() >= 4 && static_cast<unsigned char>(b[0]) == 0xFF && static_cast<unsigned char>(b[1]) == 0xD8) {
    std::size_t at = 2;
    while (at + 9 < b.size()) {
      if (static_cast<unsigned char>(b[at]) != 0xFF) return std::nullopt;
      const auto marker = static_cast<unsigned char>(b[at + 1]);
      const std::size_t length = bigEndian(b, at + 2, 2);
      const bool frame =
          marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
      if (frame)
        return std::pair<std::int64_t, std::int64_t>{bigEndian(b, at + 7, 2), bigEndian(b, at + 5, 2)};
      if (length < 2) return std::nullopt;
      at += 2 + length;
    }
  }
  return std::nullopt;
}

}  // namespace

AppLogoCache::AppLogoCache() : AppLogoCache(Services{}) {}

AppLogoCache::AppLogoCache(Services services) : services_(std::move(services)) {}

AppLogoCache& AppLogoCache::shared() {
  static AppLogoCache* cache = new AppLogoCache();
  return *cache;
}

std::optional<std::string> AppLogoCache::logoUrl(std::string_view baseUrl, std::string_view logoPath) {
  auto base = boost::urls::parse_absolute_uri(baseUrl);
  auto path = boost::urls::parse_relative_ref(logoPath);
  if (!base || !path || path->has_authority() || !path->is_path_absolute()) return std::nullopt;
  boost::urls::url out(*base);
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
  auto size = bitmapSize(body);
  if (!size || size->first <= 0 || size->second <= 0 || size->first * size->second > maxPixels)
    return std::nullopt;
  auto bitmap = platform::ui::Bitmap::decode(std::vector<std::uint8_t>(body.begin(), body.end()));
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
  if (answer->status == 200) image = decode(answer->body);
  if (!image) {
    undecodable_[url] = services_.clock->now() + retryAfter;
    co_return std::nullopt;
  }
  images_[url] = *image;
  co_return image;
}

}  // namespace quarro::app
