/*
 * Fetches profile pictures over https, decodes them on a queue and keeps the decoded images by
 * address. The loader wraps the coroutine for callers that want a callback. Any failure comes out
 * as a null image.
 */
#include "settings/ProfilePhotos.hpp"

#include <vector>

#include <boost/url/parse.hpp>
#include "quarro/platform/dispatch/Task.hpp"

namespace quarro::app {
namespace {

bool isHttps(const std::string& url) {
  // An absolute URI has no fragment, so an address with "#" is refused along with relative ones.
  auto parsed = boost::urls::parse_absolute_uri(url);
  return parsed && parsed->scheme_id() == boost::urls::scheme::https && parsed->has_authority() &&
         !parsed->host().empty();
}

}  // namespace

ProfilePhotos::ProfilePhotos() : ProfilePhotos(Services{}) {}

ProfilePhotos::ProfilePhotos(Services services)
    : services_(std::move(services)),
      decoding_(std::make_shared<platform::dispatch::ConcurrentQueue>("app.quarro.profile-photos", 1)) {}

platform::dispatch::Async<ProfilePhotos::Image> ProfilePhotos::load(std::string url) {
  if (auto it = images_.find(url); it != images_.end()) co_return it->second;
  if (!isHttps(url)) co_return nullptr;
  platform::net::HttpRequest request;
  request.url = url;
  request.timeout = std::chrono::seconds{30};
  auto answer = co_await services_.session(std::move(request));
  // The status and size are read only once an answer exists, and a body of exactly `maxBytes`
  // still passes.
  if (!answer || answer->status != 200 || answer->body.size() > maxBytes) co_return nullptr;
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(answer->body.begin(), answer->body.end());
  // Named first: g++ 12 mishandles a temporary that lives across a co_await.
  auto decode = [bytes]() -> Image {
    auto bitmap = platform::ui::Bitmap::decode(*bytes);
    return bitmap ? Image(*bitmap) : nullptr;
  };
  auto decoding = decoding_;
  auto image = co_await decoding->run(std::move(decode));
  // Only successes are kept, so a failed address is tried again on the next call.
  if (image) images_[url] = image;
  co_return image;
}

ProfilePhotos::Loader ProfilePhotos::loader(platform::dispatch::MainExecutor& main) {
  // Captures this object and the executor by reference, so both must outlive the returned loader.
  // The callback also runs, with null, when loading fails.
  return [this, &main](const std::string& url, std::function<void(Image)> done) {
    platform::dispatch::spawn(main.executor(),
                              [this, url, done = std::move(done)]() -> platform::dispatch::Async<void> {
                                done(co_await load(url));
                              });
  };
}

}  // namespace quarro::app
