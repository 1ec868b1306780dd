// The organizations model against the fake orchestrator: the default-organization rule, failed loads, the
// kept choice, people loading and its sentences, the region of each client, replies taken in request order
// and the bounded reload after a no-organization notice.
#include "OrgsTestSupport.hpp"
#include "orchestrator/RegionRegistry.hpp"
#include "orgs/OrgText.hpp"
#include "quarro/platform/foundation/UnicodeText.hpp"

namespace quarro::app {
namespace {

using namespace orgs_testing;

// Loads OrgsViewModel from the fake regions and checks its published fields after each reply. A
// load of the list comes first in most tests, because it hands the model the session that later
// people requests use. Tests that run a request to its end use run, while those that look at a
// request in flight use start and then drive the executor until a condition holds. Delays and
// refusals are set on the fake before the request they should meet, and time limits are crossed by
// advancing the virtual clock.
TEST_F(OrgsModelTest, DefaultOrganizationRule) {
  struct Case {
    std::string name;
    std::optional<std::string> replyDefault;
    std::vector<Doc> orgs;
    std::optional<std::string> expected;
  };
  auto plain = [](std::string id) { return Doc{{"id", id}, {"name", id}}; };
  auto signup = [](std::string id) { return Doc{{"id", id}, {"name", id}, {"signup", true}}; };
  // The signup flag picks the default when the reply names none. A default in the reply is taken
  // as it is, even though "elsewhere" is not in the list.
  for (auto& c : std::vector<Case>{
           {"signup org is the default", std::nullopt, {plain("a"), signup("b")}, "b"},
           {"no signup org gives none", std::nullopt, {plain("a"), plain("b")}, std::nullopt},
           {"the reply's default wins unchecked", "elsewhere", {plain("a"), signup("b")}, "elsewhere"},
       }) {
    // Organizations added to a fake stay there, so each case gets its own harness.
    OrgsHarness local;
    for (auto& o : c.orgs) local.usOrgs.addOrg(o);
    if (c.replyDefault) local.usOrgs.setDefaultOrg(*c.replyDefault);
    OrgsViewModel m(local.services());
    local.run(m.load(local.session));
    EXPECT_EQ(m.defaultOrgId.get(), c.expected) << c.name;
    EXPECT_EQ(m.orgs->size(), c.orgs.size()) << c.name;
    EXPECT_TRUE(m.listState->isLoaded()) << c.name;
    EXPECT_FALSE(m.noOrganization.get()) << c.name;
  }
}

TEST_F(OrgsModelTest, EmptyListMeansNoOrganizationAndKeepsTheChoice) {
  model->setSelectedOrgId("org-gone");
  signIn();
  EXPECT_TRUE(model->noOrganization.get());
  EXPECT_TRUE(model->listState->isLoaded());
  // An empty list is no reason to forget the choice: it survives both in the model and in the
  // defaults.
  EXPECT_EQ(model->selectedOrgId(), "org-gone");
  EXPECT_EQ(h.defaults.string(OrgsViewModel::currentOrgKey), "org-gone");
}

TEST_F(OrgsModelTest, FailedLoadsAreSilentAndKeepTheLastList) {
  seedAcme(h.usOrgs);
  for (auto [status, body] : std::vector<std::pair<int, std::string>>{
           {401, R"({"error":"unauthorized"})"}, {500, ""}, {403, R"({"error":"not for you"})"}}) {
    // With a fresh harness there is no earlier list, so the empty list shows that a failure adds
    // nothing. A refusal without the no_org code, even a 403, does not count as having no
    // organization.
    OrgsHarness local;
    local.usOrgs.refuse("GET", "/v1/orgs", status, body);
    OrgsViewModel m(local.services());
    local.run(m.load(local.session));
    EXPECT_TRUE(m.listState->isFailed()) << status;
    EXPECT_TRUE(m.orgs->empty()) << status;
    EXPECT_FALSE(m.noOrganization.get()) << status;
  }
  // A later failure leaves the list of the last success on screen.
  signIn();
  ASSERT_EQ(model->orgs->size(), 2u);
  h.usOrgs.refuse("GET", "/v1/orgs", 500);
  signIn();
  EXPECT_EQ(model->orgs->size(), 2u);
  // The default comes from Home's signup flag in the first load and outlives the failure together
  // with the list.
  EXPECT_EQ(model->defaultOrgId.get(), "org-home");
}

TEST_F(OrgsModelTest, SignedOutLoadSendsNothing) {
  h.session->token.reset();
  signIn();
  EXPECT_TRUE(model->listState->isFailed());
  // The load fails before anything is sent, which the request count of 0 proves.
  EXPECT_EQ(h.count(h.us, "GET", "/v1/orgs"), 0);
}

TEST_F(OrgsModelTest, TheFakeRefusesAnotherToken) {
  seedAcme(h.usOrgs);
  h.us.requireToken("right");
  signIn();
  EXPECT_TRUE(model->orgs->empty());
  // The token is read again at each load, so the same model succeeds once the session holds the
  // right one.
  h.session->token = "right";
  signIn();
  EXPECT_EQ(model->orgs->size(), 2u);
}

TEST(OrgsViewModel, TheChoiceIsKeptInTheDefaults) {
  OrgsHarness h;
  ASSERT_TRUE(h.defaults.setString(OrgsViewModel::currentOrgKey, "org-kept"));
  int writes = 0;
  auto watch = h.defaults.observe(OrgsViewModel::currentOrgKey, [&] { ++writes; });
  OrgsViewModel m(h.services());
  EXPECT_EQ(m.selectedOrgId(), "org-kept");
  EXPECT_EQ(h.defaults.string(OrgsViewModel::currentOrgKey), "org-kept");
  m.setSelectedOrgId("org-kept");
  // Neither reading the kept choice at construction nor choosing the same id again writes to the
  // defaults.
  EXPECT_EQ(writes, 0);
  m.setSelectedOrgId("org-other");
  EXPECT_EQ(h.defaults.string(OrgsViewModel::currentOrgKey), "org-other");
  m.setSelectedOrgId(std::nullopt);
  // Choosing nothing removes the key instead of storing an empty text.
  EXPECT_FALSE(h.defaults.has(OrgsViewModel::currentOrgKey));
  m.persistsSelection = false;
  m.setSelectedOrgId("org-unsaved");
  // The key was removed just above, so its absence now shows that the choice was not written while
  // persistsSelection is off.
  EXPECT_FALSE(h.defaults.has(OrgsViewModel::currentOrgKey));
}

TEST_F(OrgsModelTest, FindsAnOrganizationById) {
  h.usOrgs.addOrg({{"id", "a"}, {"name", "First"}});
  h.usOrgs.addOrg({{"id", "a"}, {"name", "Second"}});
  signIn();
  EXPECT_FALSE(model->org(std::nullopt));
  EXPECT_FALSE(model->org(std::string("unknown")));
  ASSERT_TRUE(model->org(std::string("a")));
  // When two entries share an id, the first in the list wins.
  EXPECT_EQ(model->org(std::string("a"))->name, "First");
}

TEST_F(OrgsModelTest, PeopleOfANewOrganizationStartFromLoading) {
  seedAcme(h.usOrgs);
  h.usOrgs.addPerson("org-home", {{"sub", "u-me"}, {"name", "Ada"}, {"you", true}, {"role", "owner"}});
  signIn();
  h.run(model->loadPeople(kAcme));
  ASSERT_TRUE(model->people.get());
  EXPECT_EQ(model->people.get()->people.size(), 4u);
  EXPECT_EQ(model->peopleOrgId.get(), kAcme);
  // The state says how the load went and does not carry the list: it equals loaded({}) while
  // people holds four entries.
  EXPECT_EQ(model->peopleState.get(), OrgsViewModel::PeopleState::loaded({}));

  // The same organization again: the list stays on screen while the (slowed) request runs.
  h.usOrgs.delay("GET", "/v1/orgs/*/people", std::chrono::milliseconds{100}, 3);
  auto again = h.start(model->loadPeople(kAcme));
  // These checks run while the request is still out, so they see what the user sees during a
  // reload.
  EXPECT_TRUE(model->people.get());
  EXPECT_FALSE(model->peopleState->isLoading());
  h.drive([&] { return again.isFinished(); });

  // Another organization: loading with nothing shown.
  h.usOrgs.refuse("GET", "/v1/orgs/*/people", 500);
  auto other = h.start(model->loadPeople("org-home"));
  // The old people are dropped at the start of the load, not at its end, so Acme's people never
  // stand under another organization.
  EXPECT_FALSE(model->people.get());
  EXPECT_TRUE(model->peopleState->isLoading());
  h.drive([&] { return other.isFinished(); });
  // A failed load for the new organization leaves the old id, so the next call starts from loading again.
  EXPECT_EQ(model->peopleOrgId.get(), kAcme);
  EXPECT_FALSE(model->people.get());
  ASSERT_TRUE(model->peopleState->error());
  auto retry = h.start(model->loadPeople("org-home"));
  EXPECT_TRUE(model->peopleState->isLoading());
  h.drive([&] { return retry.isFinished(); });
  // The id moves on with a successful load, which is what makes a later call for the same
  // organization a quiet reload.
  EXPECT_EQ(model->peopleOrgId.get(), "org-home");
}

TEST_F(OrgsModelTest, PeopleFailureSentences) {
  seedAcme(h.usOrgs);
  signIn();
  struct Case {
    int status;
    std::string body;
    std::string sentence;
  };
  // A 401 has a fixed sentence whatever the body says. Otherwise the error text is trimmed, given
  // a capital and closed with a full stop unless it already ends in a mark, as in "Gone!". An
  // empty body or an empty error gives the general sentence.
  for (auto& c : std::vector<Case>{
           {401, R"({"error":"unauthorized"})", "Session expired \u2014 please sign in again."},
           {403, R"({"error":"  only members can see this "})", "Only members can see this."},
           {404, R"({"error":"gone!"})", "Gone!"},
           {500, "", "Couldn't load the people in this organization."},
           {502, R"({"error":""})", "Couldn't load the people in this organization."},
       }) {
    h.usOrgs.refuse("GET", "/v1/orgs/*/people", c.status, c.body);
    h.run(model->loadPeople(kAcme));
    ASSERT_TRUE(model->peopleState->error()) << c.status;
    EXPECT_EQ(*model->peopleState->error(), c.sentence);
  }
  // Signed out: nothing changes and nothing is sent.
  auto before = h.us.requests().size();
  // This model has never been given a session through load, so loadPeople returns without touching
  // the state, which is still the initial loading.
  OrgsViewModel fresh(h.services());
  h.run(fresh.loadPeople(kAcme));
  EXPECT_TRUE(fresh.peopleState->isLoading());
  EXPECT_EQ(h.us.requests().size(), before);
}

TEST(OrgsViewModel, ClientRegions) {
  OrgsViewModel m(OrgsViewModel::Services{});
  auto eu = RegionRegistry::baseUrl("eu-central-1"), us = RegionRegistry::baseUrl("us-east-1");
  // If both regions had the same address, the checks below could not tell them apart.
  ASSERT_NE(eu, us);
  EXPECT_EQ(m.client(std::string("eu-central-1")).baseUrl, eu);
  EXPECT_EQ(m.client(std::string("us-east-1")).baseUrl, us);
  // An empty region and a missing one both lead to us-east-1.
  EXPECT_EQ(m.client(std::string("")).baseUrl, us);
  EXPECT_EQ(m.client(std::nullopt).baseUrl, us);
}

TEST_F(OrgsModelTest, ASlowOldListNeverOverwritesANewerOne) {
  h.usOrgs.addOrg({{"id", "a"}, {"name", "Before"}});
  h.usOrgs.delay("GET", "/v1/orgs", std::chrono::milliseconds{400});
  auto slow = h.start(model->load(h.session));
  // The fake reads the state when the request arrives, so the slow reply still carries "Before".
  h.drive([&] { return h.count(h.us, "GET", "/v1/orgs") == 1; });
  h.usOrgs.addOrg({{"id", "b"}, {"name", "After"}});
  signIn();
  EXPECT_EQ(model->orgs->size(), 2u);
  h.drive([&] { return slow.isFinished(); });
  // The slow reply has arrived by now. Had it been applied, the list would have shrunk to the
  // single entry "Before".
  EXPECT_EQ(model->orgs->size(), 2u);
}

TEST_F(OrgsModelTest, ASlowOldPeopleReplyNeverOverwritesANewerOne) {
  seedAcme(h.usOrgs);
  h.usOrgs.addPerson("org-home", {{"sub", "u-me"}, {"name", "Ada"}, {"you", true}});
  signIn();
  h.usOrgs.delay("GET", "/v1/orgs/*/people", std::chrono::milliseconds{400});
  auto slow = h.start(model->loadPeople(kAcme));
  // Waiting until Acme's request has arrived makes sure that it is the one held back, and that the
  // request for the other organization is the newer.
  h.drive([&] { return h.count(h.us, "GET", "/v1/orgs/org-acme/people") == 1; });
  h.run(model->loadPeople("org-home"));
  EXPECT_EQ(model->peopleOrgId.get(), "org-home");
  h.drive([&] { return slow.isFinished(); });
  EXPECT_EQ(model->peopleOrgId.get(), "org-home");
  // One person belongs to org-home, where Acme would have given four.
  EXPECT_EQ(model->people.get()->people.size(), 1u);
}

TEST_F(OrgsModelTest, ACancelledPeopleLoadLeavesNoError) {
  seedAcme(h.usOrgs);
  signIn();
  h.usOrgs.delay("GET", "/v1/orgs/*/people", std::chrono::milliseconds{300});
  auto load = h.start(model->loadPeople(kAcme));
  load.cancel();
  h.drive([&] { return load.isFinished(); });
  // Cancelling is not a failure: the state stays at loading with no sentence, and no people are
  // shown.
  EXPECT_TRUE(model->peopleState->isLoading());
  EXPECT_FALSE(model->people.get());
}

TEST_F(OrgsModelTest, TheNoOrganizationReloadIsBounded) {
  h.usOrgs.refuse("GET", "/v1/orgs", 403, R"({"error":"no organization","code":"no_org"})", -1);
  signIn();
  EXPECT_EQ(h.count(h.us, "GET", "/v1/orgs"), 1);
  // Every reply says "no organization" again; answering each notice at once would never end.
  for (int i = 0; i < 5; ++i) h.run(model->reloadForNoOrganization());
  // One request came from the sign-in and one from the first notice. The virtual clock has not
  // moved since, so the other four calls sent nothing.
  EXPECT_EQ(h.count(h.us, "GET", "/v1/orgs"), 2);
  h.clock.advance(std::chrono::seconds{9});
  h.run(model->reloadForNoOrganization());
  // Nine seconds after the last reload a notice is still ignored. One more second makes ten, and
  // the next request goes out.
  EXPECT_EQ(h.count(h.us, "GET", "/v1/orgs"), 2);
  h.clock.advance(std::chrono::seconds{1});
  h.run(model->reloadForNoOrganization());
  EXPECT_EQ(h.count(h.us, "GET", "/v1/orgs"), 3);
}

TEST(Graphemes, CountAndCutByCharacters) {
  std::string thumbs = "\U0001F44D\U0001F3FD";  // a thumb with a skin tone: one character
  std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // joined: one character
  EXPECT_EQ(platform::foundation::UnicodeText::graphemeCount(""), 0u);
  EXPECT_EQ(platform::foundation::UnicodeText::graphemeCount("abc"), 3u);
  // Nine code points make three characters here: two for the thumb, five for the family and two
  // for the accented letter.
  EXPECT_EQ(platform::foundation::UnicodeText::graphemeCount(thumbs + family + "e\u0301"), 3u);
  EXPECT_EQ(platform::foundation::UnicodeText::graphemePrefix(thumbs + family + "x", 2), thumbs + family);
  EXPECT_EQ(platform::foundation::UnicodeText::graphemePrefix("abc", 3), "abc");
  // A limit beyond the end returns the whole text, and the cut above falls between characters,
  // never inside a joined one.
  EXPECT_EQ(platform::foundation::UnicodeText::graphemePrefix("abc", 5), "abc");
  EXPECT_EQ(platform::foundation::UnicodeText::graphemePrefix("abcd", 0), "");
}

TEST(OrgText, Sentence) {
  // White space at both ends goes, including line breaks, and the first letter is raised even
  // outside ASCII. A text of nothing but white space stays empty and gets no lone full stop.
  for (auto [in, out] : std::vector<std::pair<std::string, std::string>>{{"  name taken\n", "Name taken."},
                                                                         {"done!", "Done!"},
                                                                         {"why?", "Why?"},
                                                                         {"already.", "Already."},
                                                                         {"\u00e9t\u00e9", "\u00c9t\u00e9."},
                                                                         {" \n ", ""}}) {
    EXPECT_EQ(OrgText::sentence(in), out) << in;
  }
}

}  // namespace
}  // namespace quarro::app
