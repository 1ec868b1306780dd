// The settings page's account sheets in each of their states: the e-mail change (address, code), the
// password change and the two-factor set-up and turn-off, over an empty page. The models are put in each
// state directly; the sign-in service is never reached.
#include <chrono>
#include <memory>

#include "AppShotFeatures.hpp"
#include "account/AccountSession.hpp"
#include "account/ChangePasswordViewModel.hpp"
#include "account/EmailChangeViewModel.hpp"
#include "account/TOTPQRCode.hpp"
#include "account/TwoFactorViewModel.hpp"
#include "design/Palette.hpp"
#include "orchestrator/UrlSession.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "settings/ChangeEmailSheet.hpp"
#include "settings/ChangePasswordSheet.hpp"
#include "settings/TwoFactorSheets.hpp"

namespace quarro::testing::appshots {
namespace {

using platform::dispatch::Async;

// A demo authenticator key, not anyone's.
const std::string kDemoKey = "JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP";

// Two constructor arguments choose how the token request goes. A null clock answers without
// waiting, with the given token or with none; a clock holds the request back. The e-mail and
// password sheets use a null clock and no token, the two-factor sheets pass a token and add the
// clock only for the loading picture.
class SheetSession : public app::AccountSession {
 public:
  // The clock is borrowed, not owned, so it must outlive the session and any token request still
  // waiting on it.
  SheetSession(std::string email, platform::dispatch::Clock* waitOn, std::optional<std::string> token = {})
      : email_(std::move(email)), waitOn_(waitOn), token_(std::move(token)) {}
  // With a clock the token never comes while the picture is taken (time stands still), so the sheet stays
  // busy.
  Async<std::optional<std::string>> validAccessToken() override {
    // The hour counts on the shot's own clock, not on real time, so taking the picture is not
    // delayed by it.
    if (waitOn_) co_await waitOn_->sleepFor(std::chrono::hours(1));
    co_return token_;
  }
  std::string email() const override { return email_; }
  Async<void> refreshProfile() override { co_return; }
  void signOut(bool) override {}

 private:
  std::string email_;
  // Null means that the token is handed out without a wait.
  platform::dispatch::Clock* waitOn_;
  // Empty means that the session has no token to give, which callers see as an empty optional and
  // not as an error.
  std::optional<std::string> token_;
};

// Where the models would send requests: nowhere that answers, from the page's own main executor. The HTTP
// client lives as long as the page's view.
struct Unreachable {
  // Shared because this struct is only a local of the function that opens a sheet: the view
  // function takes its own copy of the pointer, and the client survives the struct.
  std::shared_ptr<platform::net::HttpClient> http;
  app::AccountServices services;

  // The client is made in the initializer list because the body builds the URL session from it.
  explicit Unreachable(ShotContext& c)
      : http(std::make_shared<platform::net::HttpClient>(c.main.executor())) {
    services.clients.session = app::urlSession(*http);
    // A loopback address, so a request that does get sent stays on this machine and ends in a
    // connection failure.
    services.userPoolEndpoint = "https://127.0.0.1:1/";
    services.clients.baseUrl = [](std::optional<std::string_view>) {
      return std::string("https://127.0.0.1:1");
    };
  }
};

// The binding reads true every time and drops what is written to it, so the sheet cannot be
// dismissed through it. The theme is applied last, around the page with its sheet already
// attached.
ui::View overPage(ui::View sheet) {
  return ui::Spacer()
      .fill()
      .sheet(ui::Binding<bool>([] { return true; }, [](bool) {}), [sheet] { return sheet; })
      .modifier(app::paletteTheme());
}

using EmailSetup = std::function<void(app::EmailChangeViewModel&)>;
// Works in three stages. The outer call, at registration, only stores `setup`; the function it
// returns runs when the shot is opened and makes the model and session; the innermost one builds
// the view. `setup` has changed the model before any view exists, so the sheet's first frame
// already shows the wanted state.
std::function<std::function<ui::View()>(ShotContext&)> emailSheet(EmailSetup setup) {
  return [setup](ShotContext& c) {
    Unreachable peers(c);
    auto model = std::make_shared<app::EmailChangeViewModel>(peers.services);
    setup(*model);
    // No clock and no token: the state comes from the model's fields, not from an operation the
    // session would have to support.
    auto session = std::make_shared<SheetSession>(c.account().email, nullptr);
    app::ServiceRef<platform::dispatch::MainExecutor> main = c.main;
    auto email = c.account().email;
    // `peers` ends when this function returns, so the client is captured by itself to stay alive
    // for the model's services. The e-mail is captured as a copy because the sheet takes it as a
    // separate argument.
    return [model, session, main, email, http = peers.http] {
      return overPage(app::ChangeEmailSheet{model, session, email, [] {}, main});
    };
  };
}

using PasswordSetup = std::function<void(app::ChangePasswordViewModel&)>;
// Goes through the same three stages as `emailSheet`, with the password model; this sheet takes no
// e-mail argument.
std::function<std::function<ui::View()>(ShotContext&)> passwordSheet(PasswordSetup setup) {
  return [setup](ShotContext& c) {
    Unreachable peers(c);
    auto model = std::make_shared<app::ChangePasswordViewModel>(peers.services);
    setup(*model);
    auto session = std::make_shared<SheetSession>(c.account().email, nullptr);
    app::ServiceRef<platform::dispatch::MainExecutor> main = c.main;
    // As for the e-mail sheet, the captured `http` outlives the local `peers`, and the sheet's
    // callback is left empty so that nothing happens when it is called.
    return [model, session, main, http = peers.http] {
      return overPage(app::ChangePasswordSheet{model, session, [] {}, main});
    };
  };
}

// The defaults describe the set-up sheet with its key and QR image, so `{}` is a complete setup
// and a shot names only what differs. `atCodeStep` and `code` have no effect when `disable` is
// set, because the turn-off sheet is not given them.
struct TwoFactorSetup {
  bool key = true;          // the model holds the demo key
  bool qr = true;           // and its QR image
  bool fetching = false;    // the key is being fetched (the sheet shows busy)
  bool disable = false;     // the turn-off sheet instead of the set-up
  bool atCodeStep = false;  // the set-up's code step
  std::string code;         // typed there
  bool busy = false;        // an operation is under way
  std::optional<std::string> error;
};

// Unlike the other two helpers it takes plain data, not a function, because part of the state
// belongs to the sheet and the session and not to the model: `disable` picks the sheet, `fetching`
// the session's clock.
std::function<std::function<ui::View()>(ShotContext&)> twoFactorSheet(TwoFactorSetup setup) {
  return [setup](ShotContext& c) {
    Unreachable peers(c);
    auto model = std::make_shared<app::TwoFactorViewModel>(peers.services);
    if (setup.key) model->secret = kDemoKey;
    // The image is made from the demo key itself and not from `model->secret`, so key and image
    // can be switched separately, as the picture with a key but no QR image needs.
    if (setup.qr)
      model->qr = app::TOTPQRCode::image(app::TwoFactorViewModel::setupUri(c.account().email, kDemoKey));
    model->busy = setup.busy;
    model->error = setup.error;
    // A key fetched with a token goes to the unreachable user pool and fails as a network failure does.
    auto session = std::make_shared<SheetSession>(c.account().email, setup.fetching ? &c.clock : nullptr,
                                                  std::string("demo-token"));
    app::ServiceRef<platform::dispatch::MainExecutor> main = c.main;
    // `setup` is captured whole, since the choice between the two sheets is made each time the
    // view is built.
    return [model, session, main, setup, http = peers.http] {
      if (setup.disable) return overPage(app::TwoFactorDisableSheet{model, session, [] {}, main});
      // The step and the typed code go to the sheet as arguments, whereas the e-mail change keeps
      // both in its model.
      return overPage(app::TwoFactorEnrollSheet{model, session, [] {}, setup.atCodeStep, setup.code, main});
    };
  };
}

}  // namespace

// The fakes are left unnamed because no sheet here talks to one; each opener makes its own session
// and model.
void addSettingsSheetsShots(ShotRegistry& shots, ShotFakes&) {
  shots.add({.name = "settings-email-sheet",
             .summary = "the e-mail change sheet with a new address typed",
             .open = emailSheet([](auto& m) { m.newEmail = std::string("ada@analytical.example"); })});
  // The message is written straight into the model. Its own check of the address does not run, so
  // a changed wording there does not show here by itself.
  shots.add({.name = "settings-email-sheet-invalid",
             .summary = "the e-mail change sheet refusing an empty address",
             .open = emailSheet([](auto& m) { m.error = std::string("Enter a valid email address."); })});
  shots.add({.name = "settings-email-code-sheet",
             .summary = "the e-mail change's code step after a wrong code",
             .open = emailSheet([](auto& m) {
               // Setting the step by hand skips the request that would normally send a code.
               m.step = app::EmailChangeViewModel::Step::enterCode;
               m.newEmail = std::string("ada@analytical.example");
               m.code = std::string("123456");
               m.error = std::string("Wrong code. Check it and retry.");
             })});
  shots.add({.name = "settings-email-code-sheet-busy",
             .summary = "the e-mail change's code step while the code is checked",
             .open = emailSheet([](auto& m) {
               m.step = app::EmailChangeViewModel::Step::enterCode;
               m.newEmail = std::string("ada@analytical.example");
               m.code = std::string("482913");
               // No request stands behind this flag, so no answer arrives to clear it before the
               // picture is taken.
               m.busy = true;
             })});
  // The new password and its confirmation differ in the last character, 9 against 8, so the fields
  // fit the mismatch message of the error shot.
  auto typed = [](app::ChangePasswordViewModel& m) {
    m.current = std::string("correct-horse");
    m.newPassword = std::string("battery-staple-9");
    m.confirm = std::string("battery-staple-8");
  };
  shots.add({.name = "settings-password-sheet",
             .summary = "the password change sheet, empty",
             .open = passwordSheet([](auto&) {})});
  // `typed` is captured by value because the setup runs when the shot is opened, after this
  // function has returned.
  shots.add({.name = "settings-password-sheet-error",
             .summary = "the password change sheet with new passwords that differ",
             .open = passwordSheet([typed](auto& m) {
               typed(m);
               m.error = std::string("New passwords don't match.");
             })});
  shots.add({.name = "settings-password-sheet-busy",
             .summary = "the password change sheet while the change is sent",
             .open = passwordSheet([typed](auto& m) {
               typed(m);
               m.busy = true;
             })});
  shots.add({.name = "settings-two-factor-sheet",
             .summary = "two-factor set-up: the key as a QR code and as text",
             .open = twoFactorSheet({})});
  // `busy` stays false in the setup: the busy look has to come from the sheet's own key request,
  // held up by the session waiting on the clock.
  shots.add({.name = "settings-two-factor-sheet-loading",
             .summary = "two-factor set-up while the key is fetched",
             .open = twoFactorSheet({.key = false, .qr = false, .fetching = true})});
  shots.add({.name = "settings-two-factor-sheet-no-qr",
             .summary = "two-factor set-up with a key but no QR image",
             .open = twoFactorSheet({.qr = false})});
  // Differs from the loading shot only in `fetching`. Without the clock the session hands out its
  // token, the key request goes on to the unreachable address, and the failure is what the picture
  // shows.
  shots.add({.name = "settings-two-factor-sheet-failed",
             .summary = "two-factor set-up after the key could not be fetched",
             .open = twoFactorSheet({.key = false, .qr = false})});
  // The key and QR image keep their defaults, as the code step follows on from a key that was
  // fetched.
  shots.add({.name = "settings-two-factor-code-sheet",
             .summary = "two-factor set-up's code step after a wrong code",
             .open = twoFactorSheet(
                 {.atCodeStep = true, .code = "000000", .error = "Wrong code. Check it and retry."})});
  // Without `disable` the same key and QR values would give the failed set-up picture, so that
  // flag alone selects the other sheet.
  shots.add({.name = "settings-two-factor-off-sheet",
             .summary = "the sheet that turns two-factor off",
             .open = twoFactorSheet({.key = false, .qr = false, .disable = true})});
  shots.add({.name = "settings-two-factor-off-sheet-busy",
             .summary = "the turn-off sheet while two-factor is turned off",
             .open = twoFactorSheet({.key = false, .qr = false, .disable = true, .busy = true})});
  // The refusal text is set on the model directly; no attempts are made or counted.
  shots.add({.name = "settings-two-factor-off-sheet-error",
             .summary = "the turn-off sheet after a refusal",
             .open = twoFactorSheet({.key = false,
                                     .qr = false,
                                     .disable = true,
                                     .error = "Too many attempts. Please try again later."})});
}

}  // namespace quarro::testing::appshots
