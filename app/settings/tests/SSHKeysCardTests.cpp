// The SSH key and job e-mail cards in each state of their models: the framed key list with its dividers
// and busy rows, the form's placeholder, message box and button, a failed listing, and the job e-mail rows'
// single checkmark (none when the setting could not be read).
#include <gtest/gtest.h>

#include "design/Palette.hpp"
#include "design/tests/DesignTestSupport.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"
#include "settings/JobEmailsCard.hpp"
#include "settings/SSHKeysCard.hpp"
#include "settings/SettingsComponents.hpp"

namespace quarro::app {
namespace {

using namespace platform::ui;

SSHKey key(std::string id, std::string label) {
  return SSHKey{
      .id = std::move(id), .label = std::move(label), .fingerprint = "SHA256:x", .keyType = "ssh-ed25519"};
}

TEST(SSHKeysCard, EachStateOfTheModelShowsItsParts) {
  struct Case {
    const char* name;
    std::vector<SSHKey> keys;
    std::vector<std::string> removing;
    bool adding;
    std::optional<std::string> error, loadError;
    std::string publicKey;
    int removeButtons, progress;
    std::string button;
    bool buttonEnabled, placeholder;
  };
  const Case cases[] = {
      {"no keys", {}, {}, false, {}, {}, "", 0, 0, "Add key", false, true},
      {"two keys",
       {key("k1", "Desk"), key("k2", "")},
       {},
       false,
       {},
       {},
       "ssh-ed25519 AAAA",
       2,
       0,
       "Add key",
       true,
       false},
      {"blank key", {}, {}, false, {}, {}, " \n ", 0, 0, "Add key", false, false},
      {"one removing",
       {key("k1", "Desk"), key("k2", "Lab")},
       {"k2"},
       false,
       {},
       {},
       "",
       1,
       1,
       "Add key",
       false,
       true},
      {"adding", {}, {}, true, {}, {}, "ssh-ed25519 AAAA", 0, 1, "Adding", false, false},
      {"refused", {}, {}, false, "Key too short.", {}, "ssh-rsa AAAA", 0, 0, "Add key", true, false},
      {"listing failed",
       {key("k1", "Desk")},
       {},
       false,
       {},
       "Couldn't load your SSH keys.",
       "",
       1,
       0,
       "Add key",
       false,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SSHKeysViewModel model;
    model.keys = c.keys;
    model.removingIds = c.removing;
    model.adding = c.adding;
    model.error = c.error;
    if (c.loadError) model.listing = SSHKeysViewModel::Listing::failed(*c.loadError);
    model.publicKey = c.publicKey;
    std::vector<std::string> removed;
    int adds = 0;
    SSHKeysCard card{.model = &model,
                     .onRemove = [&](const std::string& id) { removed.push_back(id); },
                     .onAdd = [&] { ++adds; },
                     .tail = Text("tail")};
    HeadlessHost h(
        [&] { return VStack(12, HAlign::leading, card.content()).padding(20).modifier(paletteTheme()); },
        Size{900, 800});
    h.settle();
    int removeButtons = 0;
    for (const auto& b : h->findAll(Query::role("button")))
      if (b.accessibilityLabel && b.accessibilityLabel->starts_with("Remove ")) ++removeButtons;
    EXPECT_EQ(removeButtons, c.removeButtons);
    EXPECT_EQ(int(h->findAll(Query::role("progress")).size()), c.progress);
    // A divider between rows, none above the first.
    EXPECT_EQ(h->find(Query::label("Remove ssh-ed25519")).has_value(),
              std::any_of(c.keys.begin(), c.keys.end(), [&](const SSHKey& k) {
                return k.label.empty() &&
                       std::find(c.removing.begin(), c.removing.end(), k.id) == c.removing.end();
              }));
    EXPECT_EQ(h->find(Query::text("ssh-ed25519 AAAA…")).has_value(), c.placeholder);
    for (const auto& text : {c.error, c.loadError})
      if (text) {
        EXPECT_EQ(testing::node(h, Query::text(*text)).color, testing::light(testing::pal().error));
      }
    auto button = testing::node(h, Query::text(c.button));
    h->click(Query::text(c.button));
    EXPECT_EQ(adds, c.buttonEnabled ? 1 : 0);
    EXPECT_TRUE(h->find(Query::text("tail")));
    if (c.removeButtons > 0) {
      h->click(Query::label("Remove Desk"));
      EXPECT_EQ(removed, std::vector<std::string>{"k1"});
    }
    EXPECT_EQ(h->find(Query::label("Key name"))->enabled, !c.adding);
  }
}

TEST(JobEmailsCard, ChecksExactlyTheSavedSettingAndNoneWhenItIsNotKnown) {
  struct Case {
    JobEmailSetting setting;
    std::optional<std::string> loadError, error;
    std::optional<std::string> checked;
  };
  const Case cases[] = {
      {{JobEmailSetting::long_}, {}, {}, "Jobs over two minutes"},
      {{JobEmailSetting::none}, {}, "Couldn't save that. Try again.", "Nothing"},
      {{JobEmailSetting::long_}, "Couldn't load your job email setting.", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    JobEmailsViewModel model;
    model.setting = c.loadError ? JobEmailsViewModel::State::failed(*c.loadError)
                                : JobEmailsViewModel::State::loaded(c.setting);
    model.error = c.error;
    std::vector<JobEmailSetting> chosen;
    JobEmailsCard card{.model = &model, .onChoose = [&](JobEmailSetting s) { chosen.push_back(s); }};
    HeadlessHost h(
        [&] { return VStack(12, HAlign::leading, card.content()).padding(20).modifier(paletteTheme()); },
        Size{900, 600});
    h.settle();
    std::vector<std::string> rows, selected;
    for (const auto& b : h->findAll(Query::role("button"))) {
      rows.push_back(b.text);
      if (b.selected) selected.push_back(b.text);
    }
    EXPECT_EQ(rows,
              (std::vector<std::string>{"Jobs over two minutes And any job that never started. The default.",
                                        "Every job However short.", "Only failures At any length.",
                                        "Nothing No job mail at all."}));
    ASSERT_EQ(selected.size(), c.checked ? 1u : 0u);
    if (c.checked) {
      EXPECT_TRUE(selected[0].starts_with(*c.checked));
    }
    std::vector<NodeInfo> marks = h->findAll(Query::role("image"));
    ASSERT_EQ(marks.size(), 4u);  // every row keeps the mark's room
    int visible = 0;
    for (const auto& mark : marks)
      if (mark.color && mark.color->a > 0) ++visible;
    EXPECT_EQ(visible, c.checked ? 1 : 0);
    for (const auto& text : {c.loadError, c.error})
      if (text) {
        EXPECT_EQ(testing::node(h, Query::text(*text)).color, testing::light(testing::pal().error));
      }
    h->click(Query::text("Every job"));
    EXPECT_EQ(chosen, std::vector<JobEmailSetting>{{JobEmailSetting::all}});
  }
}

}  // namespace
}  // namespace quarro::app
