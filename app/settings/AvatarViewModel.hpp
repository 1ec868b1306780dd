// The profile photo: a chosen PNG or JPEG stored through the orchestrator's one-time upload link and named
// in the user's "picture" attribute at the sign-in service, or that attribute removed. Only a file that
// decodes as a PNG or JPEG image within the size limit is sent, and only to an https link. An upload and a
// removal each keep their own busy flag. Main thread only; replies that arrive once the model is gone are
// dropped.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "quarro/platform/desktop/FileDialog.hpp"
#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/dispatch/ConcurrentQueue.hpp"
#include "quarro/platform/dispatch/Lifetime.hpp"
#include "quarro/platform/ui/ObservableObject.hpp"
#include "quarro/platform/ui/Published.hpp"

#include "account/AccountServices.hpp"
#include "account/AccountSession.hpp"
#include "auth/CognitoClient.hpp"

namespace quarro::app {

class AvatarViewModel : public platform::ui::ObservableObject {
 public:
  template <class T = void>
  using Async = platform::dispatch::Async<T>;

  // The desktop's chooser when `dialog` is empty.
  explicit AvatarViewModel(AccountServices services = {},
                           std::shared_ptr<platform::desktop::FileDialog> dialog = nullptr);

  platform::ui::Published<bool> uploading{*this, false};
  platform::ui::Published<bool> removing{*this, false};
  platform::ui::Published<std::optional<std::string>> error{*this};

  // An upload or a removal is under way.
  bool busy() const { return *uploading || *removing; }

  // Lets the user choose a photo and uploads it; a cancelled choice or an unreadable file does nothing.
  Async<> pickAndUpload(std::shared_ptr<AccountSession> auth);
  Async<> upload(std::string data, std::string contentType, std::shared_ptr<AccountSession> auth);
  Async<> remove(std::shared_ptr<AccountSession> auth);
  // Spawn this model's coroutines with it: a task does not run on once the model is gone.
  const platform::dispatch::Lifetime& lifetime() const { return life_; }

 private:
  AccountServices services_;
  std::shared_ptr<platform::desktop::FileDialog> dialog_;
  // Reading and decoding the picture: off the main thread.
  std::shared_ptr<platform::dispatch::ConcurrentQueue> files_;
  CognitoClient cognito_;
  platform::dispatch::Lifetime life_;
};

}  // namespace quarro::app
