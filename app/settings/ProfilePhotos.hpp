// The profile photos the avatars show: fetched over https only, within the upload's byte limit and the
// decoder's pixel bound, decoded off the main thread and kept once per address. A failure answers no
// image, so the avatar keeps its initials; the address is tried again at the next ask.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/dispatch/ConcurrentQueue.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/ui/Bitmap.hpp"

#include "orchestrator/UrlSession.hpp"
#include "settings/AvatarPicker.hpp"

namespace quarro::app {

class ProfilePhotos {
 public:
  using Image = std::shared_ptr<const platform::ui::Bitmap>;
  // What the window system's asynchronous images ask with (Application::setImageLoader).
  using Loader = std::function<void(const std::string& url, std::function<void(Image)> done)>;

  // A photo is one the user uploaded, so never larger than an upload may be.
  static constexpr std::size_t maxBytes = AvatarPicker::maximumBytes;

  struct Services {
    UrlSession session = sharedUrlSession();
  };

  ProfilePhotos();
  explicit ProfilePhotos(Services services);

  // The photo at `url`; none for an address that is not https, a failed transfer, a reply other than 200,
  // a body over the limit or one that does not decode. Main thread.
  platform::dispatch::Async<Image> load(std::string url);

  // Runs `load` on `main` for each ask and answers there. The photos must outlive every ask.
  Loader loader(platform::dispatch::MainExecutor& main);

 private:
  Services services_;
  std::shared_ptr<platform::dispatch::ConcurrentQueue> decoding_;
  std::map<std::string, Image> images_;
};

}  // namespace quarro::app
