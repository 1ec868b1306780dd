// Logos against a fake logo server that counts requests: SVG, PNG, an HTML page, 404, a dropped
// connection, an oversized body, pictures too large to unpack (one whose header misleads a reader that walks
// its markers by hand), and addresses built from catalogue paths.
#include "apps/AppCard.hpp"
#include "apps/AppLogoCache.hpp"
#include "apps/AppLogoTile.hpp"
#include "design/Palette.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/Task.hpp"
#include "quarro/platform/dispatch/VirtualClock.hpp"
#include "quarro/platform/net/Http.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"
#include "quarro/testing/FakeHttpServer.hpp"
#include "quarro/testing/TempDir.hpp"
#include "quarro/testing/TestPictures.hpp"

namespace quarro::app {
namespace {

using platform::dispatch::Async;

// Loads logos from a local server that counts requests, and checks which replies become pictures,
// which are refused and when an address is asked for again. The HTTP client, the virtual clock and
// the cache share one executor, so a fetch moves on only while a test runs it: load() spawns a
// coroutine and pumps until it ends, and the tile and card tests pump a headless host until its
// images appear. Comparing request counts for one path shows whether an answer came from the
// cache. The address test at the end needs no server.
const std::string kSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><rect width="10" height="8" fill="#e11d48"/></svg>)";

// Draws a 6 by 4 rectangle in a headless host, writes it out and reads the file back, so the bytes
// are a real encoder's output and the header states the size the tests later expect.
std::string smallPng() {
  testing::TempDir dir{"quarro-logo"};
  platform::ui::HeadlessHost h(
      []() -> platform::ui::View {
        return platform::ui::Rectangle().fill(platform::ui::Color::rgb(0x3366cc));
      },
      {6, 4});
  h.settle();
  auto file = (dir.path() / "logo.png").string();
  EXPECT_TRUE(h->writePng(file));
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Members are built in this order and destroyed in reverse, so the executor outlives the clock,
// client and cache that were given it.
class AppLogoCacheTest : public ::testing::Test {
 protected:
  platform::dispatch::MainExecutor main;
  platform::dispatch::VirtualClock clock{[this] { main.poll(); }};
  testing::FakeHttpServer server;
  platform::net::HttpClient http{main.executor()};
  // The cache tells time by the virtual clock, which lets a test pass ten minutes of its memory
  // without waiting.
  AppLogoCache cache{{urlSession(http), clock}};

  void SetUp() override {
    const testing::Headers svg = {{"Content-Type", "image/svg+xml"}};
    server.route("GET", "/logos/blender.svg", testing::Reply{200, svg, kSvg});
    // Sent without a Content-Type and still expected to load, so a missing type must not stop a
    // logo.
    server.route("GET", "/logos/cuda.png", testing::Reply{200, {}, smallPng()});
    server.route("GET", "/logos/page.svg", testing::Reply{200, {}, "<html><body>not a logo</body></html>"});
    server.route("GET", "/logos/gone.svg", testing::Reply{404, {}, ""});
    server.route("GET", "/logos/dropped.svg", testing::Reply{.closeWithoutReply = true});
    // Spaces after the closing tag leave the SVG valid; its length of over 600 KiB is the reason
    // for refusing it.
    server.route("GET", "/logos/huge.svg", testing::Reply{200, svg, kSvg + std::string(600 * 1024, ' ')});
    std::string bomb = smallPng();
    // A PNG starts with 8 signature bytes, then 4 of chunk length and 4 of chunk type, so width
    // and height are the 8 bytes from offset 16, big-endian: 0x000186a0 is 100000. The explicit
    // length 8 keeps the string from ending at its first zero byte.
    bomb.replace(16, 8, std::string("\x00\x01\x86\xa0\x00\x01\x86\xa0", 8));  // 100000 by 100000
    server.route("GET", "/logos/bomb.png", testing::Reply{200, {}, bomb});
    auto text = [](const testing::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); };
    // A reader that walks the markers by hand finds a 16 x 16 frame in this one; it is 1200 x 1000.
    server.route("GET", "/logos/misleading.jpg",
                 testing::Reply{200, {}, text(testing::misleadingJpeg(testing::flatJpeg(1200, 1000)))});
    // Given the same treatment as the picture above but small, and expected to load at 64 by 48:
    // the real frame size decides, not the unusual markers.
    server.route("GET", "/logos/filled.jpg",
                 testing::Reply{200, {}, text(testing::misleadingJpeg(testing::flatJpeg(64, 48, true)))});
    server.start();
  }
  // Fetches one path to its end and returns the image, or none if the cache gave none. The outer
  // optional says whether the coroutine finished, the inner one whether there was an image; a
  // fetch still running at the deadline records a failure and returns none.
  std::optional<AppLogoCache::Image> load(const std::string& path) {
    std::optional<std::optional<AppLogoCache::Image>> out;
    auto task = platform::dispatch::spawn(
        main.executor(), [&]() -> Async<void> { out.emplace(co_await cache.load(server.baseUrl() + path)); });
    // The limit is in real time because the server answers over a real connection, which the
    // virtual clock does not move.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds{10};
    while (!task.isFinished() && std::chrono::steady_clock::now() < end)
      main.runUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds{5});
    EXPECT_TRUE(out) << path;
    return out ? *out : std::nullopt;
  }
  void tiles(platform::ui::Appearance appearance);
  int requests(const std::string& path) {
    int n = 0;
    for (auto& r : server.requests())
      if (r.path == path) ++n;
    return n;
  }
};

// Loads each path twice and compares the request count after the first load with the count after
// the second. Equal counts mean the answer was kept, and that holds for refusals as well as for
// images.
TEST_F(AppLogoCacheTest, EachAddressIsFetchedOnceAndDrawnFromWhatItHolds) {
  struct Case {
    std::string path;
    std::optional<std::pair<int, int>> size;  // none: no image
    bool askedAgain;
  };
  // The SVG has a 10 by 10 view box and comes out at 128 by 128, while the PNG and the JPEG keep
  // their own sizes.
  const Case cases[] = {
      {"/logos/blender.svg", std::pair{128, 128}, false}, {"/logos/cuda.png", std::pair{6, 4}, false},
      {"/logos/page.svg", std::nullopt, false},           {"/logos/gone.svg", std::nullopt, false},
      {"/logos/huge.svg", std::nullopt, false},           {"/logos/bomb.png", std::nullopt, false},
      {"/logos/misleading.jpg", std::nullopt, false},     {"/logos/filled.jpg", std::pair{64, 48}, false},
      {"/logos/dropped.svg", std::nullopt, true},  // a failed transfer is asked again
  };
  for (const auto& c : cases) {
    int first = 0;
    for (int i = 0; i < 2; ++i) {
      auto image = load(c.path);
      ASSERT_EQ(image.has_value(), c.size.has_value()) << c.path;
      if (image) {
        EXPECT_EQ((std::pair{(*image)->width, (*image)->height}), *c.size) << c.path;
      }
      // Taken after the first load instead of assuming 1, so a dropped connection that is tried
      // more than once within a single load still passes.
      if (i == 0) first = requests(c.path);
    }
    EXPECT_GE(first, 1) << c.path;
    if (c.askedAgain)
      EXPECT_GT(requests(c.path), first) << c.path;
    else
      EXPECT_EQ(requests(c.path), first) << c.path;
  }
}

// A 404 is remembered for a while: after 9 minutes the count is still 1, and at 10 minutes the
// address is asked again. By then the route serves an SVG, which is kept, so the fourth load
// leaves the count at 2.
TEST_F(AppLogoCacheTest, AnAddressThatGaveNoImageIsAskedAgainLater) {
  EXPECT_FALSE(load("/logos/gone.svg"));
  clock.advance(std::chrono::minutes{9});
  EXPECT_FALSE(load("/logos/gone.svg"));
  EXPECT_EQ(requests("/logos/gone.svg"), 1);
  clock.advance(std::chrono::minutes{1});
  server.route("GET", "/logos/gone.svg", testing::Reply{200, {}, kSvg});
  EXPECT_TRUE(load("/logos/gone.svg"));
  EXPECT_TRUE(load("/logos/gone.svg"));
  EXPECT_EQ(requests("/logos/gone.svg"), 2);
}

// One host per executor: a host's cancelled tasks finish on the executor after it is gone.
void AppLogoCacheTest::tiles(platform::ui::Appearance appearance) {
  using namespace platform::ui;
  struct Case {
    std::string name;
    std::optional<std::string> path;
    bool logo;
    std::string letter;
  };
  // The letter is the first character of the name with its case kept, "b" for "blender" and "C"
  // for the toolkit whose logo answers 404. An empty letter means none is looked for.
  const Case cases[] = {
      {"blender", std::nullopt, false, "b"},
      {"Blender", "/logos/blender.svg", true, ""},
      {"CUDA toolkit", "/logos/gone.svg", false, "C"},
      {"\u00c9diteur", "/logos/cuda.png", true, ""},
      {"", std::nullopt, false, ""},
  };
  // The pictures go to the build folder, not to a temporary one, so they can be looked at after
  // the run.
  auto folder = std::filesystem::path(QUARRO_BINARY_DIR) / "showcase";
  std::filesystem::create_directories(folder);
  {
    // Declared before the host because the content builder captures it by reference and may run
    // again while the host lives.
    std::vector<View> tiles;
    for (const auto& c : cases) {
      std::optional<std::string> url;
      if (c.path) url = server.baseUrl() + *c.path;
      tiles.push_back(AppLogoTile{c.name, url});
    }
    HeadlessHost h(
        main, clock,
        [&] {
          return HStack(12, VAlign::center, tiles)
              .padding(20)
              .modifier(paletteTheme())
              .environment<AppLogoCacheKey>(&cache);
        },
        {400, 100}, appearance);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds{5};
    // Two of the five tiles have a logo that loads, so the wait ends at two images. Settling after
    // each step lets the host take in what the executor has just delivered.
    while (std::chrono::steady_clock::now() < end && h->findAll(Query::role("image")).size() < 2) {
      main.runUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds{5});
      h.settle();
    }
    EXPECT_EQ(h->findAll(Query::role("image")).size(), 2u);
    for (const auto& c : cases) {
      if (!c.letter.empty()) {
        EXPECT_TRUE(h->find(Query::text(c.letter))) << c.name;
      }
    }
    // The query by role finds the images, yet the tiles must add nothing for assistive tools to
    // read.
    EXPECT_TRUE(h->accessibilityElements().empty());
    EXPECT_TRUE(h->writePng((folder / (std::string("apps-logos-") +
                                       (appearance == Appearance::light ? "light" : "dark") + ".png"))
                                .string()));
  }
  EXPECT_EQ(requests("/logos/blender.svg"), 1);  // the second tile took the kept image
}

TEST_F(AppLogoCacheTest, TheTileShowsTheLetterUntilTheLogoIsThereInLight) {
  tiles(platform::ui::Appearance::light);
}

TEST_F(AppLogoCacheTest, TheTileShowsTheLetterUntilTheLogoIsThereInDark) {
  tiles(platform::ui::Appearance::dark);
}

// A card's tile takes the cache its window hands down, so the fetch runs on this test's executor and
// connection; the app's shared cache, on the app's main executor, would never answer here.
TEST_F(AppLogoCacheTest, ACardLoadsItsLogoThroughTheCacheItsWindowHandsDown) {
  using namespace platform::ui;
  const std::string url = server.baseUrl() + "/logos/blender.svg";
  // Each round builds a new host and card over the same cache, so the second card can only get its
  // picture without a request if the cache outlives the window.
  for (int shown = 0; shown < 2; ++shown) {
    HeadlessHost h(
        main, clock,
        [&] {
          return View(AppCard{.app = CatalogApp{.id = "blender", .name = "Blender"}, .logoUrl = url})
              .modifier(paletteTheme())
              .environment<AppLogoCacheKey>(&cache);
        },
        {320, 200});
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds{5};
    while (std::chrono::steady_clock::now() < end && !h->find(Query::role("image"))) {
      main.runUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds{5});
      h.settle();
    }
    EXPECT_TRUE(h->find(Query::role("image"))) << "shown " << shown;
    // "B" is the letter for "Blender"; it must be gone once the image is there.
    EXPECT_FALSE(h->find(Query::text("B"))) << "shown " << shown;
  }
  EXPECT_EQ(requests("/logos/blender.svg"), 1);  // the second card took the kept image
}

// logoUrl() joins the service's base address with a catalogue path, or gives none, without any
// fetch.
TEST(AppLogoCache, LogoAddressesStayOnTheServicesHost) {
  struct Case {
    std::string path;
    std::optional<std::string> url;
  };
  // A path must begin with a single slash, since two slashes would name another host. Escapes and
  // the query pass through unchanged, a fragment is dropped, and a raw space refuses the whole
  // path.
  const Case cases[] = {
      {"/logos/blender.svg", "https://api.quarro.app/logos/blender.svg"},
      {"/logos/a%20b.svg?v=2", "https://api.quarro.app/logos/a%20b.svg?v=2"},
      {"//evil.example/x.svg", std::nullopt},
      {"https://evil.example/x.svg", std::nullopt},
      {"logos/relative.svg", std::nullopt},
      {"/logos/x.svg#frag", "https://api.quarro.app/logos/x.svg"},
      {"/a b.svg", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AppLogoCache::logoUrl("https://api.quarro.app", c.path), c.url) << c.path;
  EXPECT_EQ(AppLogoCache::logoUrl("not a url", "/x.svg"), std::nullopt);
}

}  // namespace
}  // namespace quarro::app
