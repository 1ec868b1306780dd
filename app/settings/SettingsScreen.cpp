/*
 * Builds the settings page around one shared SettingsModels, which holds the account models, the
 * stored theme and the page's view state. body() finds or makes it, and page() copies its current
 * values into the cards and gives them callbacks. A callback starts a model's work through
 * start(), or sets state that opens a sheet or the deletion dialog. Callbacks and the loads hold
 * SettingsModels by shared_ptr, so it lives as long as one of them does. The session, terminal and
 * analytics objects are merely pointed to and must outlive it.
 */
#include "settings/SettingsScreen.hpp"

#include <memory>

#include "quarro/platform/dispatch/Task.hpp"
#include "quarro/platform/ui/Clipboard.hpp"
#include "quarro/platform/ui/DesktopOpener.hpp"
#include "quarro/platform/ui/StoredPreference.hpp"

#include "account/AccountViewModel.hpp"
#include "account/ChangePasswordViewModel.hpp"
#include "account/DevicesViewModel.hpp"
#include "account/EmailChangeViewModel.hpp"
#include "account/SignedInAccount.hpp"
#include "account/TwoFactorViewModel.hpp"
#include "auth/Analytics.hpp"
#include "auth/AuthSession.hpp"
#include "design/AppTheme.hpp"
#include "design/PageHeader.hpp"
#include "design/Palette.hpp"
#include "design/TypeScale.hpp"
#include "jobs/JobEmailsViewModel.hpp"
#include "models/AppInfo.hpp"
#include "models/RandomUUID.hpp"
#include "orchestrator/AnalyticsIdentity.hpp"
#include "orgs/DeleteAccountDialog.hpp"
#include "orgs/DimmedOverlay.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "settings/AssistantCard.hpp"
#include "settings/AvatarViewModel.hpp"
#include "settings/ChangeEmailSheet.hpp"
#include "settings/ChangePasswordSheet.hpp"
#include "settings/JobEmailsCard.hpp"
#include "settings/ProfileCard.hpp"
#include "settings/SSHKeysCard.hpp"
#include "settings/SSHKeysViewModel.hpp"
#include "settings/SecurityCard.hpp"
#include "settings/SettingsCards.hpp"
#include "settings/SettingsComponents.hpp"
#include "settings/SettingsLinks.hpp"
#include "settings/TerminalTail.hpp"
#include "settings/TwoFactorSheets.hpp"
#include "terminal/TerminalAccess.hpp"

namespace quarro::app {

using namespace platform::ui;
using platform::dispatch::Async;

namespace {

// One request to delete the account, shown in the dialog until it is cancelled or dismissed.
struct DeleteAccountPrompt {
  // Made new for each request, so two requests with equal plans still compare as different values.
  std::string id;
  AccountDeletionPlan plan;
  bool operator==(const DeleteAccountPrompt&) const = default;
};

// The page's view state: what the sections set and the page presents.
class SettingsPageState : public ObservableObject {
 public:
  Published<bool> copiedInstall{*this, false};
  Published<bool> copiedConnector{*this, false};
  Published<bool> copiedAssistantConfig{*this, false};
  // Holds true only until the SettingsModels constructor puts the stored choice in its place.
  Published<bool> analyticsEnabled{*this, true};
  // The text in the name field, which can differ from the session's display name until it is
  // saved.
  Published<std::string> name{*this};
  // A value opens the deletion dialog and std::nullopt closes it.
  Published<std::optional<DeleteAccountPrompt>> deletePrompt{*this};
  Published<bool> confirmingSignOutAll{*this, false};
  Published<bool> showEmailChange{*this, false};
  Published<bool> showPasswordChange{*this, false};
  Published<bool> show2FAEnroll{*this, false};
  Published<bool> show2FADisable{*this, false};
};

// JobEmailsViewModel has a Services type of its own; of the account services it is given just the
// clients.
JobEmailsViewModel::Services jobEmailServices(const AccountServices& services) {
  return {services.clients};
}

// Everything the page owns, made once when it is first placed in the window.
struct SettingsModels {
  // screen.auth and screen.defaults are dereferenced here, so both must be set by the first build,
  // although auth is null by default.
  SettingsModels(const SettingsScreen& screen, platform::dispatch::MainExecutor& main)
      : session(std::make_shared<SignedInAccount>(*screen.auth)),
        auth(screen.auth),
        main(main),
        terminal(screen.terminal.get()),
        analytics(screen.analytics.get()),
        account(screen.services),
        devices(screen.services),
        twoFactor(screen.services),
        emailChange(screen.services),
        passwordChange(screen.services),
        avatar(screen.services),
        jobEmails(jobEmailServices(screen.services)),
        sshKeys(screen.services),
        themeRaw(*screen.defaults, std::string(appThemeKey), "system", main.executor()) {
    // The switch shows this copy, so it takes the stored choice before the first build. Later
    // builds do not read the store again; the analytics binding in page() changes the copy and
    // Analytics together.
    state.analyticsEnabled = AnalyticsIdentity::isEnabled(*screen.defaults);
  }

  // Work of one model runs with that model's lifetime; work that holds the page's models runs as it is.
  void start(const platform::dispatch::Lifetime& owner, Async<void> work) {
    // The owner has to be the model whose method made the work, since its lifetime bounds a
    // coroutine that uses that model's fields.
    platform::dispatch::spawn(main->executor(), owner, std::move(work));
  }
  void start(Async<void> work) { platform::dispatch::spawn(main->executor(), std::move(work)); }

  // The app's AuthSession behind the AccountSession interface. Models and sheets take this one,
  // while auth gives the page the provider, name, email and picture.
  std::shared_ptr<AccountSession> session;
  AuthSession* auth;
  ServiceRef<platform::dispatch::MainExecutor> main;
  // A plain pointer, like analytics below: the models do not keep either object alive, and with a
  // SettingsScreenMemory they can outlive the SettingsScreen they were made from.
  TerminalAccess* terminal;
  Analytics* analytics;
  AccountViewModel account;
  DevicesViewModel devices;
  TwoFactorViewModel twoFactor;
  EmailChangeViewModel emailChange;
  ChangePasswordViewModel passwordChange;
  AvatarViewModel avatar;
  JobEmailsViewModel jobEmails;
  SSHKeysViewModel sshKeys;
  // The theme as stored text; themeBinding in page() turns it into the value the appearance card
  // works with.
  StoredPreference<std::string> themeRaw;
  SettingsPageState state;
};

// Strictly one after the other; each model keeps its own failure, so every step runs.
Async<void> loadAll(std::shared_ptr<SettingsModels> m) {
  // m is taken by value, so the coroutine's frame keeps all the models alive across these waits,
  // even if the page goes away meanwhile.
  co_await m->devices.load(m->session);
  co_await m->twoFactor.load(m->session);
  co_await m->jobEmails.load(m->session);
  co_await m->account.loadDeletionRefusal(m->session);
  co_await m->sshKeys.load(m->session);
  // Called without co_await, so loadAll ends without waiting for an answer about the hosts.
  m->terminal->refreshHosts();
}

Async<void> setUpThenReloadKeys(std::shared_ptr<SettingsModels> m) {
  // The keys are read only after the set-up has ended, so the list shows the state it left behind.
  // The terminal tail's onTryAgain runs the same set-up without this reload.
  co_await m->terminal->run(*m->auth);
  co_await m->sshKeys.load(m->session);
}

Async<void> askToDelete(std::shared_ptr<SettingsModels> m) {
  // Without a plan the prompt is left as it was and no dialog opens. With one, the plan moves into
  // the prompt, so the dialog describes exactly what this check found.
  auto plan = co_await m->account.checkDeletion(m->session);
  if (plan) m->state.deletePrompt = DeleteAccountPrompt{newRandomUuid(), std::move(*plan)};
}

// The member pointer picks the flag, so one function serves the sheets and the security card. The
// setter writes the flag and nothing else; resetting a model is left to the callbacks that open or
// close a sheet.
Binding<bool> flag(std::shared_ptr<SettingsModels> m, Published<bool> SettingsPageState::*field) {
  return Binding<bool>([m, field] { return *(m->state.*field); },
                       [m, field](bool v) { (m->state.*field) = v; });
}

// A model of the page as the sheets take it: shared with the page, which keeps it alive.
template <class Model>
std::shared_ptr<Model> shared(const std::shared_ptr<SettingsModels>& m, Model SettingsModels::*field) {
  // The aliasing constructor of shared_ptr: the result points at one member but shares the count
  // of the whole SettingsModels. A sheet that still holds it therefore keeps the session and the
  // other models too, and the member is never deleted on its own.
  return std::shared_ptr<Model>(m, &(m.get()->*field));
}

View section(std::string title, std::string detail, double spacing, std::vector<View> content) {
  return SettingsSection(std::move(title), std::move(detail), SettingsCard(spacing, std::move(content)));
}

// Runs on each build. Values dereferenced here are copies of that moment, while the callbacks go
// through m and see what is current when they run.
View page(std::shared_ptr<SettingsModels> m, const Environment& env) {
  auto& p = palette(env);
  auto& auth = *m->auth;
  auto& state = m->state;
  const SignInProvider provider = *auth.provider;
  // Used only for the wording of the profile and security sections; the cards are given the
  // provider itself.
  const bool emailAccount = provider.kind() == SignInProvider::Kind::emailPassword;
  auto session = m->session;
  auto clipboard = env.clipboard;
  auto opener = env.opener;

  auto profile = ProfileCard{
      .provider = provider,
      .displayName = *auth.displayName,
      .email = *auth.email,
      .picture = *auth.picture,
      .savingName = *m->account.savingName,
      .nameStatus = *m->account.nameStatus,
      .avatarBusy = m->avatar.busy(),
      .avatarError = *m->avatar.error,
      .name = state.name.binding(),
      .onUpload = [m] { m->start(m->avatar.lifetime(), m->avatar.pickAndUpload(m->session)); },
      .onRemovePhoto = [m] { m->start(m->avatar.lifetime(), m->avatar.remove(m->session)); },
      .onSave =
          [m](const std::string& name) {
            m->start(m->account.lifetime(), m->account.saveName(name, m->session));
          },
      .onChangeEmail =
          [m] {
            // Reset before the flag is set, so the sheet opens on a fresh model even if it was
            // last dismissed through its binding and not through onClose.
            m->emailChange.reset();
            m->state.showEmailChange = true;
          },
  };

  // The model pointers lead into SettingsModels and own nothing. They stay valid because the
  // bindings and callbacks in the same card hold m.
  auto security = SecurityCard{
      .provider = provider,
      .devices = &m->devices,
      .twoFactor = &m->twoFactor,
      .passwordChange = &m->passwordChange,
      .confirmingSignOutAll = flag(m, &SettingsPageState::confirmingSignOutAll),
      .showPasswordChange = flag(m, &SettingsPageState::showPasswordChange),
      .show2FAEnroll = flag(m, &SettingsPageState::show2FAEnroll),
      .show2FADisable = flag(m, &SettingsPageState::show2FADisable),
      .revoke =
          [m](const std::string& id) { m->start(m->devices.lifetime(), m->devices.revoke(id, m->session)); },
      .signOutAll = [m] { m->start(m->devices.signOutAll(m->session)); },
  };

  // Captures the clipboard pointer and not env, which is a reference that need not outlive this
  // call. Without a clipboard the copy does nothing; openLink treats the opener the same way.
  auto copy = [clipboard](const std::string& text) {
    if (clipboard) clipboard->setText(text);
  };
  // Built before the keys card because it is handed to it: terminal access appears inside the SSH
  // keys section and has no section of its own.
  auto tail = TerminalTail{
      .status = *m->terminal->status,
      .hosts = *m->terminal->hosts,
      .installCommand = TerminalAccess::installCommand(),
      .webDomain = SettingsLinks::webDomain(),
      .copiedInstall = *state.copiedInstall,
      .onCopyInstall =
          [m, copy] {
            copy(TerminalAccess::installCommand());
            m->state.copiedInstall = true;
          },
      .onRefresh = [m] { m->start(setUpThenReloadKeys(m)); },
      .onTryAgain = [m] { m->start(m->terminal->run(*m->auth)); },
  };
  auto keys = SSHKeysCard{
      .model = &m->sshKeys,
      .onRemove =
          [m](const std::string& id) { m->start(m->sshKeys.lifetime(), m->sshKeys.remove(id, m->session)); },
      .onAdd = [m] { m->start(m->sshKeys.lifetime(), m->sshKeys.add(m->session)); },
      .tail = tail,
  };

  // Read once per build and captured below, so the address that is copied is the one the card
  // shows.
  auto connector = SettingsLinks::hostedConnector();
  auto assistant = AssistantCard{
      .connectorUrl = connector,
      .directoryUrl = SettingsLinks::directoryUrl(),
      .copiedConnector = *state.copiedConnector,
      .copiedAssistantConfig = *state.copiedAssistantConfig,
      .onCopyConnector =
          [m, copy, connector] {
            copy(connector);
            // At most one of the two marks is on: copying the address clears the mark of the
            // configuration, and onCopyConfig does the reverse.
            m->state.copiedConnector = true;
            m->state.copiedAssistantConfig = false;
          },
      .onCopyConfig =
          [m, copy] {
            copy(AssistantCard::localServerEntry);
            m->state.copiedAssistantConfig = true;
            m->state.copiedConnector = false;
          },
      .openLink =
          [opener](const std::string& url) {
            if (opener) opener->openURL(url);
          },
  };

  auto jobs = JobEmailsCard{.model = &m->jobEmails, .onChoose = [m](JobEmailSetting s) {
                              m->start(m->jobEmails.choose(s, m->session));
                            }};

  // The inner binding reads and writes the raw text in themeRaw, so a choice goes straight to the
  // stored preference and the page keeps no second copy of the theme.
  auto theme = SettingsCards::themeBinding(Binding<std::string>(
      [m] { return m->themeRaw.get(); }, [m](std::string raw) { m->themeRaw.set(raw); }));
  auto analytics = Binding<bool>([m] { return *m->state.analyticsEnabled; },
                                 [m](bool on) {
                                   // The switch reads the page's copy, so both must be written:
                                   // setEnabled alone would leave the switch showing its old
                                   // position.
                                   m->state.analyticsEnabled = on;
                                   m->analytics->setEnabled(on);
                                 });
  bool promptOpen = state.deletePrompt->has_value();

  // The SSH keys and job emails cards give their content as a list, which the settings card spaces
  // 12 apart; each of the other sections puts a single view in its card.
  std::vector<View> sections{
      section("Profile",
              emailAccount ? "Your name, email, and photo."
                           : "Managed by " + ProfileCard::providerLabel(provider),
              16, {profile}),
      section("Appearance", "How this app looks.", 16, {SettingsCards::appearance(theme)}),
      section("Security",
              emailAccount ? "Password, two-factor, and signed-in devices."
                           : "Devices signed in to your account.",
              16, {security}),
      section("SSH keys", "Open a shell on a workspace, at a name that never changes.", 12, keys.content()),
      section("Connect an assistant", "Run Quarro from Claude or ChatGPT.", 16, {assistant}),
      section("Job emails", "Which job endings we write to you about.", 12, jobs.content()),
      section("Usage analytics", "What this app tells us about how you use it.", 16,
              {SettingsCards::usageAnalytics(analytics)}),
      section("Delete account", "Removes your account and everything only you use, for good.", 16,
              {SettingsCards::deleteAccount(m->account, promptOpen, [m] { m->start(askToDelete(m)); })}),
  };

  // The order of the modifiers matters. The column is first capped at 1040, then centred in the
  // full width, then padded by 32 on each side. On a page 1400 wide, 1336 is left inside the
  // padding, so the column has 148 free on either side of it. Below 1104 the cap has no effect and
  // the column shrinks with the page.
  auto column =
      VStack(48, HAlign::leading,
             {PageHeader{"Settings", "Profile and account"},
              VStack(24, HAlign::leading, sections).fillWidth(Alignment::topLeading()),
              Text(SettingsScreen::versionLine()).font(TypeScale::callout()).foregroundColor(p.subtle)})
          .maxWidth(1040, Alignment::topLeading())
          .fillWidth(Alignment::top())
          .padding(EdgeInsets{32, 32, 40, 32});
  View scrolled = ScrollView(column).scrollIndicators(true).background(p.base100);

  // The sheets; each is built anew when it opens.
  scrolled = scrolled
                 .sheet(flag(m, &SettingsPageState::showEmailChange),
                        [m] {
                          // The email is read as the sheet is built, so it is the address of that
                          // moment and not the one the page copied for its profile card.
                          return View(ChangeEmailSheet{.model = shared(m, &SettingsModels::emailChange),
                                                       .auth = m->session,
                                                       .currentEmail = *m->auth->email,
                                                       .onClose =
                                                           [m] {
                                                             m->state.showEmailChange = false;
                                                             m->emailChange.reset();
                                                           },
                                                       .main = m->main});
                        })
                 .sheet(flag(m, &SettingsPageState::showPasswordChange),
                        [m] {
                          return View(ChangePasswordSheet{.model = shared(m, &SettingsModels::passwordChange),
                                                          .auth = m->session,
                                                          .onClose =
                                                              [m] {
                                                                m->state.showPasswordChange = false;
                                                                // The model belongs to the page and outlives the
                                                                // sheet, so without this reset the next opening
                                                                // would start from the state of the last attempt.
                                                                m->passwordChange.reset();
                                                              },
                                                          .main = m->main});
                        })
                 .sheet(flag(m, &SettingsPageState::show2FAEnroll),
                        [m] {
                          return View(TwoFactorEnrollSheet{.model = shared(m, &SettingsModels::twoFactor),
                                                           .auth = m->session,
                                                           .onClose =
                                                               [m] {
                                                                 m->state.show2FAEnroll = false;
                                                                 // Hiding the sheet does not end an enrolment,
                                                                 // because the twoFactor model lives on with the
                                                                 // page; it has to be told to give up.
                                                                 m->twoFactor.cancelEnroll();
                                                               },
                                                           .atCodeStep = false,
                                                           .code = "",
                                                           .main = m->main});
                        })
                 .sheet(flag(m, &SettingsPageState::show2FADisable), [m] {
                   // Works on the same twoFactor model as the enrolment sheet and the security
                   // card, but closing it changes nothing except the flag.
                   return View(TwoFactorDisableSheet{.model = shared(m, &SettingsModels::twoFactor),
                                                     .auth = m->session,
                                                     .onClose = [m] { m->state.show2FADisable = false; },
                                                     .main = m->main});
                 });

  // The dialog follows the optional itself and needs no separate flag; dismissing it through the
  // binding stores std::nullopt.
  auto prompt = Binding<std::optional<DeleteAccountPrompt>>(
      [m] { return *m->state.deletePrompt; },
      [m](std::optional<DeleteAccountPrompt> v) { m->state.deletePrompt = std::move(v); });
  return orgDialog<DeleteAccountPrompt>(scrolled, prompt, 440, [m](const DeleteAccountPrompt& shown) {
    // The texts come from the plan held in the prompt, while busy and error are read from the
    // account model. onDelete leaves the prompt set, so the dialog can stay open to show progress
    // and a failure.
    return View(DeleteAccountDialog{
        .confirmationLines = shown.plan.confirmationLines(),
        .ownersNote = shown.plan.ownersNote(),
        .busy = *m->account.deleting,
        .error = *m->account.deleteError,
        .onCancel =
            [m] {
              m->state.deletePrompt = std::nullopt;
              // The account model outlives the dialog, so an old error left here would show up
              // again at the next request.
              m->account.deleteError = std::nullopt;
            },
        .onDelete = [m] { m->start(m->account.deleteAccount(m->session)); },
    });
  });
}

}  // namespace

std::string SettingsScreen::versionLine() {
  std::string version = appVersion();
  return "Quarro " + (version.empty() ? std::string("dev") : version);
}

View SettingsScreen::body() const {
  // The component captures a copy of the screen, because the view may be built long after the
  // SettingsScreen it was converted from is gone.
  return Component(
      [screen = *this](BuildContext& ctx) {
        auto* main = screen.main.get();
        // The models live in the memory handed in, or the page's own state; made on the first build only.
        auto own = ctx.state(std::make_shared<SettingsScreenMemory>()).get();
        // A reference, so that filling it below stores the models where the next build finds them.
        // Models already in the slot win over the new screen: its auth, services and defaults are
        // not looked at, which is why another session needs another memory.
        auto& slot = screen.memory ? screen.memory->models : own->models;
        if (!slot) slot = std::make_shared<SettingsModels>(screen, *main);
        // The slot is typed void because SettingsModels is local to this file; the cast is right
        // as long as only the line above fills it.
        auto m = std::static_pointer_cast<SettingsModels>(slot);
        return page(m, ctx.environment())
            .onAppear([m] {
              // A name already there is left alone, since it may be text typed before the page was
              // last left. The onChange below does overwrite the field, but only when the
              // session's display name itself changes.
              if (m->state.name->empty()) m->state.name = *m->auth->displayName;
            })
            .onChange<std::string>(*m->auth->displayName,
                                   [m](const std::string&, const std::string& now) { m->state.name = now; })
            .task(
                "settings-load", [m] { return loadAll(m); }, TaskPriority::userInitiated);
      },
      "SettingsScreen");
}

}  // namespace quarro::app
