/*
 * Shows one of two dialogs, chosen by the model's step: the address form, or the code form once
 * the step is `enterCode`. Button presses spawn the model's coroutines on the main executor, tied
 * to the model's lifetime. Moving forward is left to the model, while this view itself only steps
 * back.
 */
#include "settings/ChangeEmailSheet.hpp"

#include "quarro/platform/dispatch/Task.hpp"

#include "design/DialogField.hpp"
#include "design/DialogShell.hpp"
#include "design/GhostButton.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "settings/AccountSheetParts.hpp"

namespace quarro::app {

using namespace platform::ui;
using Parts = AccountSheetParts;
using Step = EmailChangeViewModel::Step;

View ChangeEmailSheet::body() const {
  return Component(
      [s = *this](BuildContext&) {
        auto model = s.model;
        auto auth = s.auth;
        auto executor = s.main->executor();
        bool busy = *model->busy;
        if (*model->step == Step::enterCode) {
          // Captures the shared pointers and the close callback rather than the sheet, so the
          // handler stands on its own.
          auto confirm = [model, auth, executor, onClose = s.onClose] {
            // The lambda is handed over uncalled: a coroutine lambda keeps its captures in the
            // lambda object, so calling a temporary here would leave the resumed coroutine reading
            // destroyed captures.
            platform::dispatch::spawn(executor, model->lifetime(),
                                      [model, auth, onClose]() -> platform::dispatch::Async<void> {
                                        // Closes only when the confirmation succeeded and a
                                        // callback was given; otherwise the dialog stays up with
                                        // the model's error line.
                                        if (co_await model->confirm(auth) && onClose) onClose();
                                      });
          };
          // Both steps show the same error field, so it is cleared before going back. The typed
          // address is left in place to be corrected.
          auto back = [model] {
            model->error = std::nullopt;
            model->step = Step::enterEmail;
          };
          return View(DialogShell{
              "Enter the code", 420,
              VStack(
                  16, HAlign::leading,
                  {Parts::note("We sent a code to " + *model->newEmail + ". Enter it to confirm the change."),
                   DialogField{"123456", model->code.binding(), false}, Parts::errorLine(*model->error),
                   Parts::buttonRow(GhostButton{"Back", back},
                                    Parts::mainButton("Confirm", "Confirming…", busy, confirm))}),
              s.onClose});
        }
        // Nothing closes the sheet here, as the code still has to be entered.
        auto send = [model, auth, executor] {
          platform::dispatch::spawn(executor, model->lifetime(), model->sendCode(auth));
        };
        return View(
            DialogShell{"Change email", 420,
                        VStack(16, HAlign::leading,
                               {Parts::note("We'll send a code to the new address. Your current email (" +
                                            s.currentEmail + ") stays active until you confirm."),
                                DialogField{"you@example.com", model->newEmail.binding(), false},
                                Parts::errorLine(*model->error),
                                Parts::buttonRow(GhostButton{"Cancel", s.onClose},
                                                 Parts::mainButton("Send code", "Sending…", busy, send))}),
                        s.onClose});
      },
      "ChangeEmailSheet");
}

}  // namespace quarro::app
