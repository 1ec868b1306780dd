/*
 * Carries a photo from the chooser to the user's profile, or takes it off again. An upload runs
 * through size check, decoding, access token, upload link, storing the bytes and naming the public
 * address at the sign-in service, and the first failing step sets the error and stops. Both
 * operations clear the previous error first and end by refreshing the session's profile and
 * setting its picture.
 */
#include "settings/AvatarViewModel.hpp"

#include <vector>

#include "quarro/platform/desktop/SystemFileDialog.hpp"
#include "quarro/platform/ui/Bitmap.hpp"

#include "account/AccountEndpoints.hpp"
#include "settings/AvatarPicker.hpp"

namespace quarro::app {
namespace {

const std::string kUploadFailed = "Couldn't upload the photo.";
const std::string kRemoveFailed = "Couldn't remove the photo.";

// The picture must be one the decoders read whole: the service stores whatever bytes it is given.
bool decodesAsImage(const std::string& data) {
  return platform::ui::Bitmap::decode(std::vector<std::uint8_t>(data.begin(), data.end())).has_value();
}

}  // namespace

// The Cognito client is built from `services_`, so that member must stay declared before
// `cognito_`.
AvatarViewModel::AvatarViewModel(AccountServices services,
                                 std::shared_ptr<platform::desktop::FileDialog> dialog)
    : services_(std::move(services)),
      dialog_(dialog ? std::move(dialog) : std::make_shared<platform::desktop::SystemFileDialog>()),
      files_(std::make_shared<platform::dispatch::ConcurrentQueue>("app.quarro.avatar", 1)),
      cognito_(services_.cognito()) {}

auto AvatarViewModel::pickAndUpload(std::shared_ptr<AccountSession> auth) -> Async<> {
  // Local copies of the shared pointers keep the dialog and the queue alive while the picker holds
  // references to them across its suspensions.
  auto dialog = dialog_;
  auto files = files_;
  auto picked = co_await AvatarPicker::pickImage(*dialog, *files);
  if (!picked) co_return;
  co_await upload(std::move(picked->bytes), std::move(picked->contentType), std::move(auth));
}

auto AvatarViewModel::upload(std::string data, std::string contentType, std::shared_ptr<AccountSession> auth)
    -> Async<> {
  error = std::nullopt;
  if (data.size() > AvatarPicker::maximumBytes) {
    error = std::string("Image must be under 2 MB.");
    co_return;
  }
  auto files = files_;
  // Shared, because the decoding closure and the later upload both use the same bytes.
  auto shared = std::make_shared<const std::string>(std::move(data));
  // Named first: g++ 12 mishandles a temporary that lives across a co_await.
  auto decodes = [shared] { return decodesAsImage(*shared); };
  bool image = co_await files->run(std::move(decodes));
  if (!image) {
    error = std::string("Choose a PNG or JPEG image.");
    co_return;
  }
  auto token = co_await auth->validAccessToken();
  if (!token) {
    error = std::string("Sign in again.");
    co_return;
  }
  // Raised only after the local checks and the token, so every exit from here on has to lower it
  // again.
  uploading = true;
  auto client = services_.clients.client(*token);
  auto target = co_await account_api::avatarUploadUrl(client, contentType);
  if (!target) {
    error = kUploadFailed;
    uploading = false;
    co_return;
  }
  auto written =
      co_await account_api::putAvatarBytes(services_.clients.session, *shared, target->putUrl, contentType);
  if (!written) {
    error = kUploadFailed;
    uploading = false;
    co_return;
  }
  // Comes after the bytes are stored, so a failed upload leaves the picture attribute as it was.
  auto named = co_await cognito_.updatePicture(*token, target->publicUrl);
  if (!named) {
    error = named.error().userText(kUploadFailed);
    uploading = false;
    co_return;
  }
  co_await auth->refreshProfile();
  // Set after the refresh, so the new address has the last word whatever the refresh brought.
  auth->setPicture(target->publicUrl);
  uploading = false;
}

auto AvatarViewModel::remove(std::shared_ptr<AccountSession> auth) -> Async<> {
  error = std::nullopt;
  auto token = co_await auth->validAccessToken();
  if (!token) {
    error = std::string("Sign in again.");
    co_return;
  }
  removing = true;
  auto removed = co_await cognito_.removePicture(*token);
  if (!removed) {
    error = removed.error().userText(kRemoveFailed);
    removing = false;
    co_return;
  }
  co_await auth->refreshProfile();
  // An empty string stands for no photo, as the profile card also reads it.
  auth->setPicture("");
  removing = false;
}

}  // namespace quarro::app
