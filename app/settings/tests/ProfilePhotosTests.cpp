// The photos the avatars show, fetched from the fake avatar storage over TLS on real sockets: what is shown,
// what is refused without a picture (and without a request where the address alone says so), what is kept,
// and what is asked again.
#include <gtest/gtest.h>

#include "quarro/testing/FakeAvatarStorage.hpp"
#include "quarro/testing/TestPictures.hpp"

#include "account/tests/AccountTestSupport.hpp"
#include "settings/ProfilePhotos.hpp"
#include "settings/tests/AvatarTestImages.hpp"

namespace quarro::app {
namespace {

using namespace account_testing;
using namespace avatar_testing;

class ProfilePhotosTest : public ::testing::Test {
 protected:
  AccountHarness h;
  testing::FakeAvatarStorage storage{h.us, {h.certs}};
  ProfilePhotos photos{{.session = h.services().clients.session}};

  void SetUp() override { storage.start(); }
  std::string link(const std::string& name) const { return storage.storageUrl() + "/avatars/" + name; }
};

TEST_F(ProfilePhotosTest, ShowsAnHttpsPhotoWithinTheLimitsAndNothingElse) {
  testing::FakeHttpServer plain;
  plain.route("GET", "/avatars/*", testing::Reply{200, {}, pngImage()});
  plain.start();
  auto claimed = quarro::testing::pngClaiming(100000, 100000);
  struct Case {
    const char* name;
    std::optional<std::string> placed;  // the bytes at the link, none for no photo there
    std::string url;                    // empty: the storage's link of this case
    std::optional<std::pair<int, int>> size;
    int reads;  // GETs the storage saw
  };
  const Case cases[] = {
      {"png", pngImage(12, 10), "", std::pair{12, 10}, 1},
      {"jpeg of exactly the upload limit", jpegOfSize(ProfilePhotos::maxBytes), "", std::pair{8, 8}, 1},
      {"jpeg one byte over", jpegOfSize(ProfilePhotos::maxBytes + 1), "", std::nullopt, 1},
      {"png claiming more pixels than the decoder takes", std::string(claimed.begin(), claimed.end()), "",
       std::nullopt, 1},
      {"not a picture", std::string("hello"), "", std::nullopt, 1},
      {"no photo at the link", std::nullopt, "", std::nullopt, 1},
      {"plain http", std::nullopt, plain.baseUrl() + "/avatars/1", std::nullopt, 0},
      {"no scheme", std::nullopt, "//127.0.0.1/avatars/1", std::nullopt, 0},
      {"not an address", std::nullopt, "https://", std::nullopt, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto name = std::to_string(++n);
    if (c.placed) storage.place(name, *c.placed);
    auto before = storage.reads();
    auto image = h.run(photos.load(c.url.empty() ? link(name) : c.url));
    EXPECT_EQ(storage.reads() - before, c.reads);
    if (!c.size) {
      EXPECT_FALSE(image);
      continue;
    }
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, c.size->first);
    EXPECT_EQ(image->height, c.size->second);
  }
  EXPECT_TRUE(plain.requests().empty()) << "a plain-http photo is never fetched";
}

TEST_F(ProfilePhotosTest, APhotoIsFetchedOnceAndAFailureIsAskedAgain) {
  storage.place("1", pngImage());
  auto first = h.run(photos.load(link("1")));
  ASSERT_TRUE(first);
  EXPECT_EQ(h.run(photos.load(link("1"))), first);
  EXPECT_EQ(storage.reads(), 1);

  EXPECT_FALSE(h.run(photos.load(link("2"))));
  storage.place("2", pngImage());
  EXPECT_TRUE(h.run(photos.load(link("2"))));
  EXPECT_EQ(storage.reads(), 3);
}

TEST_F(ProfilePhotosTest, TheWindowsLoaderAnswersOnTheMainThread) {
  storage.place("1", pngImage());
  auto loader = photos.loader(h.main);
  std::vector<ProfilePhotos::Image> answers;
  auto mainThread = std::this_thread::get_id();
  bool onMain = true;
  auto done = [&](ProfilePhotos::Image image) {
    onMain = onMain && std::this_thread::get_id() == mainThread;
    answers.push_back(std::move(image));
  };
  loader(link("1"), done);
  loader(link("missing"), done);
  ASSERT_TRUE(h.drive([&] { return answers.size() == 2; }));
  EXPECT_TRUE(onMain);
  EXPECT_EQ(std::count_if(answers.begin(), answers.end(), [](auto& a) { return a != nullptr; }), 1);
}

}  // namespace
}  // namespace quarro::app
