// The profile photo against the fake orchestrator, a TLS storage server and the fake user pool over real
// sockets: what is sent for each file, the failures of each step, removal, and the chooser's side.
#include <gtest/gtest.h>

#include <fstream>

#include "quarro/platform/desktop/ScriptedFileDialog.hpp"
#include "quarro/testing/FakeAvatarStorage.hpp"

#include "account/tests/AccountTestSupport.hpp"
#include "settings/AvatarPicker.hpp"
#include "settings/AvatarViewModel.hpp"
#include "settings/tests/AvatarTestImages.hpp"

namespace quarro::app {
namespace {

using namespace account_testing;
using namespace avatar_testing;
using platform::desktop::ScriptedFileDialog;

// Joins the view model to a fake storage server and a scripted file chooser. The harness is
// declared first because the storage and the model are built from it, and the dialog is shared
// with the model so that a test can set its answer.
class AvatarTest : public ::testing::Test {
 protected:
  AccountHarness h;
  testing::FakeAvatarStorage storage{h.us, {h.certs}};
  std::shared_ptr<ScriptedFileDialog> dialog = std::make_shared<ScriptedFileDialog>();
  platform::dispatch::ConcurrentQueue files{"avatar-tests", 1};
  AvatarViewModel model{h.services(), dialog};

  void SetUp() override { storage.start(); }

  // Writes a file into the harness's directory. The stream is a temporary, so it is closed and its
  // bytes written out before the path is returned.
  std::filesystem::path file(const std::string& name, const std::string& bytes) {
    auto path = h.dir.path() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::vector<std::string> poolCalls() { return h.pool.targets(); }
};

// The limit is inclusive: 2,097,152 bytes (2 × 1024 × 1024) pass and one more is refused. Both
// files are valid JPEGs padded to size, so size alone decides. The cut-off PNG still has its
// opening bytes, which shows that the image must decode and not merely begin correctly.
TEST_F(AvatarTest, UploadsOnlyAnImageThatDecodesWithinTheLimit) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string type;
    std::optional<std::string> error;
  };
  auto png = pngImage();
  const Case cases[] = {
      {"png", png, "image/png", std::nullopt},
      {"jpeg of exactly the limit", jpegOfSize(2'097'152), "image/jpeg", std::nullopt},
      {"jpeg one byte over", jpegOfSize(2'097'153), "image/jpeg", "Image must be under 2 MB."},
      {"text", "hello, not a picture", "image/jpeg", "Choose a PNG or JPEG image."},
      {"cut-off png", png.substr(0, png.size() / 2), "image/png", "Choose a PNG or JPEG image."},
      {"empty", "", "image/jpeg", "Choose a PNG or JPEG image."},
  };
  int uploads = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the address left by an earlier successful row, so a refused file can be seen to set
    // none.
    h.session->picture.reset();
    // The storage's lists grow over the whole test, so a refusal is checked against the count from
    // before the row.
    auto linksBefore = storage.requestedTypes().size();
    h.run(model.upload(c.bytes, c.type, h.session));
    EXPECT_EQ(*model.error, c.error);
    EXPECT_FALSE(*model.uploading);
    EXPECT_FALSE(model.busy());
    if (c.error) {
      EXPECT_EQ(storage.requestedTypes().size(), linksBefore) << "nothing is asked for a refused file";
      EXPECT_FALSE(h.session->picture);
      continue;
    }
    // Counts the accepted files. The public addresses are numbered from one, so the PNG is
    // expected at /avatars/1 and the JPEG at /avatars/2, and the profile has been refreshed as
    // many times.
    ++uploads;
    auto stored = storage.stored();
    ASSERT_EQ(stored.size(), std::size_t(uploads));
    EXPECT_EQ(stored.back().bytes, c.bytes);
    EXPECT_EQ(stored.back().contentType, c.type);
    EXPECT_EQ(storage.requestedTypes().back(), c.type);
    auto publicUrl = storage.storageUrl() + "/avatars/" + std::to_string(uploads);
    EXPECT_EQ(h.pool.attribute(kToken, "picture"), publicUrl);
    EXPECT_EQ(h.session->picture, publicUrl);
    EXPECT_EQ(h.session->profileRefreshes, uploads);
  }
}

// The rows follow the order of an upload: token, link, write to storage, then the attribute in the
// user pool. The two expected numbers show how far each got; a refused write still counts as one
// write but leads to no pool call.
TEST_F(AvatarTest, AFailedStepStopsTheLaterOnesAndLeavesThePictureAlone) {
  // This server would accept the upload with a 200, so its empty request list at the end shows
  // that the model itself turned the link down.
  testing::FakeHttpServer plain;
  plain.route("PUT", "/upload/*", testing::Reply{.status = 200});
  plain.start();
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string error;
    int writes;         // PUTs the storage saw
    bool namesPicture;  // the user pool was asked to change the attribute
  };
  const Case cases[] = {
      {"signed out", [this] { h.session->token.reset(); }, "Sign in again.", 0, false},
      {"link refused", [this] { storage.refuseLink(500); }, "Couldn't upload the photo.", 0, false},
      {"write refused", [this] { storage.refuseWrite(403); }, "Couldn't upload the photo.", 1, false},
      {"plain-http link", [&] { storage.handOutLinksTo(plain.baseUrl()); }, "Couldn't upload the photo.", 0,
       false},
      {"attribute refused",
       [this] {
         h.pool.refuse("UpdateUserAttributes", 400,
                       R"({"__type":"InvalidParameterException","message":"Bad picture."})");
       },
       "Bad picture.", 1, true},
      {"attribute refused in blank words",
       [this] {
         h.pool.refuse("UpdateUserAttributes", 400, R"({"__type":"InternalErrorException","message":""})");
       },
       "Couldn't upload the photo.", 1, true},
      {"user pool unreachable", [this] { h.pool.drop("UpdateUserAttributes"); },
       "Network error. Please try again.", 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes the lost token and the changed link target of earlier rows. The link and write
    // refusals are not undone: later rows rely on each having been used up by its own row.
    h.session->token = kToken;
    storage.handOutLinksTo("");
    int writesBefore = storage.writes();
    auto poolBefore = poolCalls().size();
    c.arrange();
    h.run(model.upload(pngImage(), "image/png", h.session));
    EXPECT_EQ(*model.error, c.error);
    EXPECT_FALSE(*model.uploading);
    // Differences are compared because the fakes keep counting across rows.
    EXPECT_EQ(storage.writes() - writesBefore, c.writes);
    EXPECT_EQ(poolCalls().size() - poolBefore, c.namesPicture ? 1u : 0u);
    EXPECT_FALSE(h.pool.attribute(kToken, "picture"));
    EXPECT_FALSE(h.session->picture);
    EXPECT_EQ(h.session->profileRefreshes, 0);
  }
  EXPECT_TRUE(plain.requests().empty()) << "nothing goes to a plain-http link";
}

// Three failures come before the success, all on the same model. After each refusal by the pool
// the attribute is still there, and the final run has to clear the last error as well.
TEST_F(AvatarTest, RemovalDeletesOnlyTheAttributeAndShowsNoPhoto) {
  h.run(model.upload(pngImage(), "image/png", h.session));
  ASSERT_TRUE(h.pool.attribute(kToken, "picture"));
  // Forgets the requests made by the upload, so the last check sees only what removal sends.
  h.us.clearRequests();

  h.pool.refuse("DeleteUserAttributes", 400,
                R"({"__type":"TooManyRequestsException","message":"Slow down."})");
  h.run(model.remove(h.session));
  EXPECT_EQ(*model.error, "Slow down.");
  EXPECT_TRUE(h.pool.attribute(kToken, "picture"));
  EXPECT_NE(h.session->picture, "");
  // A message of blanks only is not shown; the model's own text takes its place.
  h.pool.refuse("DeleteUserAttributes", 400, R"({"__type":"InternalErrorException","message":"  "})");
  h.run(model.remove(h.session));
  EXPECT_EQ(*model.error, "Couldn't remove the photo.");
  EXPECT_TRUE(h.pool.attribute(kToken, "picture"));

  h.session->token.reset();
  h.run(model.remove(h.session));
  EXPECT_EQ(*model.error, "Sign in again.");
  EXPECT_FALSE(*model.removing);

  h.session->token = kToken;
  h.run(model.remove(h.session));
  EXPECT_EQ(*model.error, std::nullopt);
  EXPECT_FALSE(h.pool.attribute(kToken, "picture"));
  EXPECT_EQ(h.session->picture, std::optional<std::string>(""));
  EXPECT_EQ(poolCalls().back(), "DeleteUserAttributes");
  EXPECT_FALSE(*model.removing);
  EXPECT_TRUE(h.us.requests().empty()) << "removal asks the orchestrator nothing";
}

// The delay holds the upload at its last step, the attribute change, which leaves time to run a
// whole removal meanwhile. Removal uses a different pool call and so is not held up.
TEST_F(AvatarTest, AnUploadAndARemovalKeepTheirOwnBusyFlags) {
  h.pool.delay("UpdateUserAttributes", std::chrono::milliseconds{1500});
  auto upload = h.start(model.upload(pngImage(), "image/png", h.session));
  // Once the storage has the photo, the upload can only be waiting on the user pool.
  ASSERT_TRUE(h.drive([&] { return storage.stored().size() == 1; }));
  EXPECT_TRUE(*model.uploading);

  h.run(model.remove(h.session));
  EXPECT_FALSE(*model.removing);
  EXPECT_TRUE(*model.uploading) << "the removal's end does not end the upload";
  // busy() is still true with one of the two flags set; it turns false only after the upload has
  // ended too.
  EXPECT_TRUE(model.busy());

  ASSERT_TRUE(h.drive([&] { return upload.isFinished(); }));
  EXPECT_FALSE(*model.uploading);
  EXPECT_FALSE(model.busy());
}

// Recognised bytes decide the type whatever the name says. For other bytes a .png ending, in
// capitals too, gives PNG and the rest give JPEG. The picker does not judge whether the bytes are
// an image; that happens in the upload.
TEST_F(AvatarTest, TheChosenFileIsReadAndTypedByItsBytesFirst) {
  auto png = pngImage(), jpeg = jpegImage();
  struct Case {
    const char* name;
    std::string file;
    std::string bytes;
    std::string type;
  };
  const Case cases[] = {
      {"png named as a jpeg", "photo.jpg", png, "image/png"},
      {"jpeg named as a png", "photo.png", jpeg, "image/jpeg"},
      {"unknown bytes, PNG extension in capitals", "photo.PNG", "????", "image/png"},
      {"unknown bytes, other extension", "photo.gif", "????", "image/jpeg"},
      {"unknown bytes, no extension", "photo", "????", "image/jpeg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dialog->answer = std::vector{file(c.file, c.bytes)};
    auto picked = h.run(AvatarPicker::pickImage(*dialog, files));
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->bytes, c.bytes);
    EXPECT_EQ(picked->contentType, c.type);
  }
  auto asked = dialog->requests.back();
  EXPECT_EQ(asked.title, "Choose a profile photo");
  EXPECT_EQ(asked.allowedContentTypes, (std::vector<std::string>{"image/png", "image/jpeg"}));
  EXPECT_FALSE(asked.allowsMultipleSelection);
  EXPECT_FALSE(asked.choosesFolders);

  // A huge file is read only one byte past the limit: enough to refuse it.
  auto huge = file("huge.jpg", jpeg + std::string(3'000'000, 'x'));
  // The file is over 3,000,000 bytes, yet the picker still returns a result, so the refusal and
  // its message are left to the upload.
  dialog->answer = std::vector{huge};
  auto picked = h.run(AvatarPicker::pickImage(*dialog, files));
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->bytes.size(), AvatarPicker::maximumBytes + 1);
}

// An earlier error is planted before each row, so the test notices both a new message and a
// cleared one.
TEST_F(AvatarTest, NoChoiceOrAnUnreadableFileDoesNothing) {
  using platform::desktop::FileDialogError;
  using platform::desktop::FileDialogErrorCode;
  struct Case {
    const char* name;
    platform::desktop::FileDialogResult answer;
  };
  // A cancelled chooser gives an empty list, while a missing chooser gives an error. The other two
  // rows choose a path that cannot be read as a file.
  const Case cases[] = {
      {"cancelled", std::vector<std::filesystem::path>{}},
      {"no chooser", std::unexpected(FileDialogError{FileDialogErrorCode::unavailable, "none"})},
      {"missing file", std::vector{h.dir.path() / "gone.png"}},
      {"a folder", std::vector{h.dir.path()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model.error = std::string("Earlier failure.");
    dialog->answer = c.answer;
    h.run(model.pickAndUpload(h.session));
    EXPECT_EQ(*model.error, "Earlier failure.") << "nothing is shown";
    EXPECT_FALSE(model.busy());
  }
  EXPECT_TRUE(storage.requestedTypes().empty());
}

// Runs the whole way from chooser to session, with the log captured from the start. The stored
// bytes equal the chosen file, so the photo is sent as it is and not encoded again.
TEST_F(AvatarTest, AChosenPhotoIsUploadedWithoutItsLinkReachingALog) {
  LogCapture logs;
  auto jpeg = jpegImage(40, 30);
  dialog->answer = std::vector{file("me.JPG", jpeg)};
  h.run(model.pickAndUpload(h.session));
  EXPECT_EQ(*model.error, std::nullopt);
  auto stored = storage.stored();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].bytes, jpeg);
  EXPECT_EQ(stored[0].contentType, "image/jpeg");
  EXPECT_EQ(h.session->picture, storage.storageUrl() + "/avatars/1");
  EXPECT_EQ(logs.text().find("sig-1"), std::string::npos);
  EXPECT_EQ(logs.text().find(kToken), std::string::npos);
}

}  // namespace
}  // namespace quarro::app
