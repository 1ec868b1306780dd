// The sign-in screen a signed-out window shows, plain and with a sign-in error.
#include "AppShotFeatures.hpp"
#include "shell/SignInScreen.hpp"

namespace quarro::testing::appshots {

void addShellShots(ShotRegistry& shots, ShotFakes&) {
  shots.add({.name = "shell-sign-in",
             .summary = "the sign-in screen of a signed-out window",
             .open = [](ShotContext&) {
               return [] { return ui::View(app::SignInScreen{.siteRoot = "https://quarro.app"}); };
             }});
  shots.add({.name = "shell-sign-in-error",
             .summary = "the sign-in screen after a failed sign-in",
             .open = [](ShotContext&) {
               return [] {
                 return ui::View(app::SignInScreen{
                     .lastError = "The sign-in service did not answer. Check your connection and try again.",
                     .siteRoot = "https://quarro.app"});
               };
             }});
}

}  // namespace quarro::testing::appshots
