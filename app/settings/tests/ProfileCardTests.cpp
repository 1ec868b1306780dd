// The profile card in its two layouts: what an outside provider's account sees, the photo buttons and hint
// as the upload goes, the save row's states, and the e-mail row.
#include <gtest/gtest.h>

#include <filesystem>

#include "design/Palette.hpp"
#include "design/tests/DesignTestSupport.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"
#include "settings/ProfileCard.hpp"
#include "settings/SettingsComponents.hpp"

namespace quarro::app {
namespace {

using namespace platform::ui;

struct Page : ObservableObject {
  Published<std::string> name{*this, "Ada Lovelace"};
};

struct ProfileHarness {
  Page page;
  ProfileCard card{.provider = SignInProvider::emailPassword(),
                   .displayName = "Ada Lovelace",
                   .email = "ada@example.com",
                   .picture = "https://cdn.example/ada.png"};
  std::vector<std::string> calls;

  std::unique_ptr<HeadlessHost> show(Appearance appearance = Appearance::light) {
    card.name = page.name.binding();
    card.onUpload = [this] { calls.push_back("upload"); };
    card.onRemovePhoto = [this] { calls.push_back("remove"); };
    card.onSave = [this](const std::string& n) { calls.push_back("save " + n); };
    card.onChangeEmail = [this] { calls.push_back("change email"); };
    auto host = std::make_unique<HeadlessHost>(
        [this] {
          return SettingsSection("Profile", "Your name, photo and e-mail.", SettingsCard(16, {card}))
              .padding(20)
              .modifier(paletteTheme());
        },
        Size{1280, 800}, appearance);
    host->settle();
    return host;
  }
};

bool shows(HeadlessHost& h, const std::string& text) {
  return h->find(Query::text(text)).has_value();
}

TEST(ProfileCard, OutsideProvidersSeeReadOnlyFieldsAndTheirBadge) {
  struct Case {
    SignInProvider provider;
    std::string badge;
  };
  const Case cases[] = {{SignInProvider::google(), "Signed in with Google"},
                        {SignInProvider::apple(), "Signed in with Apple"},
                        {SignInProvider::github(), "Signed in with GitHub"},
                        {SignInProvider::other("Okta SSO"), "Signed in with Okta SSO"}};
  for (const auto& c : cases) {
    ProfileHarness h;
    h.card.provider = c.provider;
    auto host = h.show();
    EXPECT_TRUE(shows(*host, c.badge)) << c.badge;
    EXPECT_TRUE(shows(*host, "ada@example.com"));
    for (const char* absent : {"Save", "Upload new photo", "Remove", "Change"})
      EXPECT_FALSE(shows(*host, absent)) << absent;
    EXPECT_TRUE((*host)->findAll(Query::role("textField")).empty());
  }
  EXPECT_EQ(ProfileCard::providerLabel(SignInProvider::emailPassword()), "Email & password");
}

TEST(ProfileCard, PhotoButtonsFollowTheUpload) {
  struct Case {
    const char* name;
    std::string picture;
    bool busy;
    std::optional<std::string> error;
    std::string upload;
    bool removeShown;
    std::string hint;
  };
  const Case cases[] = {
      {"with a photo",
       "https://cdn.example/ada.png",
       false,
       {},
       "Upload new photo",
       true,
       "JPG or PNG. Max 2 MB."},
      {"without a photo", "", false, {}, "Upload new photo", false, "JPG or PNG. Max 2 MB."},
      {"uploading", "https://cdn.example/ada.png", true, {}, "Uploading…", true, "JPG or PNG. Max 2 MB."},
      {"refused", "", false, "Image must be under 2 MB.", "Upload new photo", false,
       "Image must be under 2 MB."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProfileHarness h;
    h.card.picture = c.picture;
    h.card.avatarBusy = c.busy;
    h.card.avatarError = c.error;
    auto host = h.show();
    auto hint = testing::node(*host, Query::text(c.hint));
    EXPECT_EQ(hint.color, testing::light(c.error ? testing::pal().error : testing::pal().subtle));
    EXPECT_EQ(shows(*host, "Remove"), c.removeShown);
    (*host)->click(Query::text(c.upload));
    if (c.removeShown) (*host)->click(Query::text("Remove"));
    std::vector<std::string> expected;
    if (!c.busy) expected.push_back("upload");
    if (!c.busy && c.removeShown) expected.push_back("remove");
    EXPECT_EQ(h.calls, expected);
  }
}

TEST(ProfileCard, SaveRowAndEmailRow) {
  struct Case {
    const char* name;
    bool saving;
    std::optional<AccountViewModel::Status> status;
    std::string title;
  };
  const Case cases[] = {
      {"idle", false, {}, "Save"},
      {"saving", true, {}, "Saving…"},
      {"blank name", false, AccountViewModel::Status{"Enter a name.", true}, "Save"},
      {"saved", false, AccountViewModel::Status{"Saved.", false}, "Save"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProfileHarness h;
    h.card.savingName = c.saving;
    h.card.nameStatus = c.status;
    auto host = h.show();
    if (c.status) {
      EXPECT_EQ(testing::node(*host, Query::text(c.status->text)).color,
                testing::light(c.status->isError ? testing::pal().error : testing::pal().success));
    }
    h.page.name = std::string("  Ada  ");
    host->settle();
    (*host)->click(Query::text(c.title));
    EXPECT_EQ(h.calls, c.saving ? std::vector<std::string>{} : std::vector<std::string>{"save   Ada  "});
  }
  ProfileHarness h;
  h.card.email = "a.very.long.address.that.goes.on.and.on.and.on.and.on.and.on.and.on@example-company.com";
  auto host = h.show();
  (*host)->click(Query::text("Change"));
  EXPECT_EQ(h.calls, std::vector<std::string>{"change email"});
  auto email = testing::node(*host, Query::text(h.card.email));
  EXPECT_LT(email.frame.height, 25);  // one line
}

TEST(ProfileCard, ShowcaseInLightAndDark) {
  auto folder = std::filesystem::path(QUARRO_BINARY_DIR) / "showcase";
  std::filesystem::create_directories(folder);
  for (auto [appearance, suffix] :
       {std::pair{Appearance::light, "light"}, std::pair{Appearance::dark, "dark"}}) {
    ProfileHarness h;
    h.card.picture = "";
    h.card.nameStatus = AccountViewModel::Status{"Saved.", false};
    auto host = h.show(appearance);
    EXPECT_TRUE((*host)->writePng((folder / (std::string("settings-profile-") + suffix + ".png")).string()));
    ProfileHarness other;
    other.card.provider = SignInProvider::github();
    auto otherHost = other.show(appearance);
    EXPECT_TRUE(
        (*otherHost)
            ->writePng((folder / (std::string("settings-profile-github-") + suffix + ".png")).string()));
  }
}

}  // namespace
}  // namespace quarro::app
