// The headless host: a window host on virtual time with in-memory services.
#include "quarro/platform/ui/HeadlessHost.hpp"

#include <boost/asio/post.hpp>

namespace quarro::platform::ui {

// With null for both the executor and the clock, the private constructor builds the clock too, so
// this host depends on nothing from its caller but the root view.
HeadlessHost::HeadlessHost(std::function<View()> root, Size size, Appearance appearance)
    : HeadlessHost(std::make_unique<dispatch::MainExecutor>(), nullptr, nullptr, std::move(root), size,
                   appearance) {}

HeadlessHost::HeadlessHost(dispatch::MainExecutor& main, dispatch::VirtualClock& clock,
                           std::function<View()> root, Size size, Appearance appearance)
    : HeadlessHost(nullptr, &main, &clock, std::move(root), size, appearance) {}

// One of ownMain and main must be non-null, because main_ dereferences whichever is given. A null
// clock makes the host own one that polls main_ through its callback.
HeadlessHost::HeadlessHost(std::unique_ptr<dispatch::MainExecutor> ownMain, dispatch::MainExecutor* main,
                           dispatch::VirtualClock* clock, std::function<View()> root, Size size,
                           Appearance appearance)
    : ownMain_(std::move(ownMain)),
      ownClock_(clock ? nullptr : std::make_unique<dispatch::VirtualClock>([this] { main_.poll(); })),
      main_(ownMain_ ? *ownMain_ : *main),
      clock_(clock ? *clock : *ownClock_) {
  window_ = std::make_unique<WindowHost>(main_.executor(), clock_, std::move(root));
  window_->setSize(size);
  window_->setAppearance(appearance);
  WindowServices services;
  services.opener = opener_;
  services.clipboard = clipboard_;
  services.window = control_;
  control_->size = size;
  services.loadImage = [this](const std::string& url,
                              std::function<void(std::shared_ptr<const Bitmap>)> done) {
    // Counts requests, not successes: a URL absent from images still counts and yields a null
    // bitmap.
    ++imageLoads;
    auto it = images.find(url);
    auto bitmap = it == images.end() ? nullptr : it->second;
    // Posted rather than called, so done runs in a later poll and never inside the caller's own
    // loadImage call.
    boost::asio::post(main_.context(), [done = std::move(done), bitmap] { done(bitmap); });
  };
  window_->setServices(std::move(services));
  settle();
}

// The window goes first (it is the last member): its timers and tasks are cancelled while the executor and
// the clock still live.
HeadlessHost::~HeadlessHost() = default;

void HeadlessHost::settle() {
  // Draining comes first because posted work may ask for a rebuild. The cap of 16 rounds ends the
  // loop for a view that invalidates itself on each update.
  for (int i = 0; i < 16; ++i) {
    main_.poll();
    if (!window_->needsRebuild()) break;
    window_->update();
  }
  window_->update();
}

void HeadlessHost::advance(Duration by) {
  // Finishes pending work at the old time before the clock moves; the second settle handles what
  // the timers caused.
  settle();
  clock_.advance(by);
  settle();
}

}  // namespace quarro::platform::ui
