/*
 * Binds three masked fields to the model and submits them from one button. The submission runs as
 * a coroutine on the main executor with the model's lifetime, and the typed text and the error
 * stay in the model.
 */
#include "settings/ChangePasswordSheet.hpp"

#include "quarro/platform/dispatch/Task.hpp"

#include "design/DialogField.hpp"
#include "design/DialogShell.hpp"
#include "design/GhostButton.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "settings/AccountSheetParts.hpp"

namespace quarro::app {

using namespace platform::ui;
using Parts = AccountSheetParts;

View ChangePasswordSheet::body() const {
  // The sheet is copied into the component, whose builder can run after this object is gone.
  return Component(
      [s = *this](BuildContext&) {
        auto model = s.model;
        auto submit = [model, auth = s.auth, executor = s.main->executor(), onClose = s.onClose] {
          // Passed as a lambda and not called here, because the coroutine reads its captures from
          // the lambda object after each suspension.
          platform::dispatch::spawn(executor, model->lifetime(),
                                    [model, auth, onClose]() -> platform::dispatch::Async<void> {
                                      // A failed submission leaves the sheet open, so the user can
                                      // correct the fields under the error; an empty close
                                      // callback is skipped.
                                      if (co_await model->submit(auth) && onClose) onClose();
                                    });
        };
        return View(DialogShell{"Change password", 420,
                                VStack(16, HAlign::leading,
                                       {DialogField{"Current password", model->current.binding(), true},
                                        DialogField{"New password", model->newPassword.binding(), true},
                                        DialogField{"Confirm new password", model->confirm.binding(), true},
                                        Parts::errorLine(*model->error),
                                        Parts::buttonRow(GhostButton{"Cancel", s.onClose},
                                                         Parts::mainButton("Update password", "Updating…",
                                                                           *model->busy, submit))}),
                                s.onClose});
      },
      "ChangePasswordSheet");
}

}  // namespace quarro::app
