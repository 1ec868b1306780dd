// The built quarro_appshots tool: its page list, its argument errors, and every page it knows rendered in
// both appearances to a picture 1280 points wide and at least a window tall, one page at a time and all at
// once; and the scripted account that pages are shown for.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "quarro/platform/dispatch/Task.hpp"

#include "AppShots.hpp"
#include "orgs/OrgEndpoints.hpp"
#include "orgs/OrgList.hpp"
#include "quarro/platform/ui/Bitmap.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace {

namespace fs = std::filesystem;

// Starts the built tool through a shell and judges it by its exit code, its text and the PNG files
// it leaves behind. The page registry, built in this process, is the reference: its names drive
// the per-page suite, the file names expected of --all and the comparison with --help. Pictures
// are written into a scratch folder and decoded again to check size and content. Two tests call
// the renderer or a page's context directly, and those must start the fakes first, while reading
// the page names needs no running fakes.
struct Run {
  int exitCode = -1;
  std::string output;  // standard output and error together
};

// The shell splits `args`, so a value with spaces or shell characters would need its own quoting.
// The exit code stays -1 when the pipe cannot be opened.
Run appshots(const std::string& args) {
  Run run;
  auto command = std::string(QUARRO_APPSHOTS) + " " + args + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  // The pipe is read to its end before pclose; closing it earlier would lose output and could end
  // the tool with SIGPIPE while it still writes.
  char buffer[4096];
  while (auto n = std::fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
  // pclose returns a wait status, not the exit code, so the code has to be taken out with
  // WEXITSTATUS.
  int status = ::pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The page names --help lists: the first word of each indented line after "pages:".
std::vector<std::string> listedPages(const std::string& help) {
  std::vector<std::string> names;
  // Help text without "pages:" makes find return npos, and substr then throws, which fails the
  // calling test.
  std::istringstream in(help.substr(help.find("pages:")));
  std::string line;
  // Drops the rest of the "pages:" line itself.
  std::getline(in, line);
  // In "  components  every ..." the next space after position 2 is at 12, so ten characters,
  // "components", are taken. A line without a second space gives everything after the indent.
  while (std::getline(in, line))
    if (line.starts_with("  ")) names.push_back(line.substr(2, line.find(' ', 2) - 2));
  return names;
}

// The process id keeps test processes that run side by side apart. Two folders alive in one
// process would share the path, and the first one destroyed would delete the other's files.
class ScratchFolder {
 public:
  ScratchFolder() : path(fs::temp_directory_path() / ("appshots-tests-" + std::to_string(::getpid()))) {
    fs::create_directories(path);
  }
  ~ScratchFolder() {
    // With an error code, remove_all reports a failed removal there instead of throwing out of the
    // destructor, which would end the process.
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

TEST(AppShots, HelpListsEveryPageWithItsSummary) {
  auto run = appshots("--help");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("--appearance light|dark"), std::string::npos);
  auto names = listedPages(run.output);
  EXPECT_NE(std::ranges::find(names, "components"), names.end()) << run.output;
  // The summaries stand in one column, as wide as the longest page name needs.
  auto at = run.output.find("\n  components ");
  ASSERT_NE(at, std::string::npos) << run.output;
  // `at` is the newline before the row, so the row begins at `at + 1`, and the length stops short
  // of the newline that ends it.
  auto line = run.output.substr(at + 1, run.output.find('\n', at + 1) - at - 1);
  EXPECT_NE(line.find("  every design-system component"), std::string::npos) << line;
}

// Each bad command line must exit with 2 and also name its problem, so a refusal for a different
// reason does not pass.
TEST(AppShots, RefusesWhatItCannotRender) {
  struct Case {
    std::string args;
    std::string message;
  };
  for (auto& c : std::vector<Case>{
           {"--page no-such-page --out /dev/null", "no page named no-such-page"},
           {"--page components --appearance sepia --out /dev/null",
            "--appearance is light or dark, not sepia"},
           {"--page components --out", "--out needs a value"},
           {"--frobnicate", "unknown argument --frobnicate"},
           {"--all --page components --out-dir /tmp", "--all takes --out-dir only"},
           {"--page components", "usage: quarro_appshots"},
       }) {
    auto run = appshots(c.args);
    EXPECT_EQ(run.exitCode, 2) << c.args;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.args << ": " << run.output;
  }
}

// The pages the tool knows, from the same registry it builds.
std::vector<std::string> registeredPages() {
  using namespace quarro::testing::appshots;
  // The fakes are not started here. gtest calls this while it registers the page suite, before the
  // first test runs, and only names are read.
  ShotFakes fakes;
  ShotRegistry shots;
  addAllShots(shots, fakes);
  std::vector<std::string> names;
  for (auto& page : shots.pages()) names.push_back(page.name);
  return names;
}

// A picture the tool wrote: 1280 points wide, at least a window tall, with something drawn on it.
std::vector<std::uint32_t> expectPicture(const fs::path& file) {
  // A missing or unreadable picture is recorded as a failure and gives an empty result, so the
  // caller carries on with its remaining pictures.
  if (!fs::exists(file)) {
    ADD_FAILURE() << file << " is missing";
    return {};
  }
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  auto bitmap = quarro::platform::ui::Bitmap::fromPng(bytes);
  if (!bitmap) {
    ADD_FAILURE() << file << " is no PNG";
    return {};
  }
  EXPECT_EQ((*bitmap)->width, 1280) << file;
  // A lower bound, because a page rendered at the height of its content may be taller than the
  // window.
  EXPECT_GE((*bitmap)->height, 800) << file;
  // Something is drawn: not one colour all over.
  auto& px = (*bitmap)->pixels;
  EXPECT_NE(std::ranges::count(px, px.front()), std::ptrdiff_t(px.size())) << file;
  return px;
}

// Compares the lists as vectors, so a different order or a repeated name fails as well as a
// missing page.
TEST(AppShots, HelpListsEveryRegisteredPage) {
  EXPECT_EQ(listedPages(appshots("--help").output), registeredPages());
}

// One test per page, so the pages render side by side.
class AppShotsPage : public ::testing::TestWithParam<std::string> {};

TEST_P(AppShotsPage, RendersInBothAppearancesAsTheScreenHelpersRunIt) {
  ScratchFolder folder;
  std::vector<std::vector<std::uint32_t>> pictures;
  for (auto appearance : {"light", "dark"}) {
    auto file = folder.path / (GetParam() + "-" + appearance + ".png");
    auto run = appshots("--page " + GetParam() + " --appearance " + appearance + " --out " + file.string());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    pictures.push_back(expectPicture(file));
    // A stricter floor than the check for more than one colour, which a single odd pixel would
    // satisfy.
    if (GetParam() == "components") {
      EXPECT_GT(fs::file_size(file), 10'000u) << file;
    }
  }
  // Index 0 is light and 1 is dark, from the loop's order. Two pictures that could not be read are
  // both empty, hence equal, and fail here too.
  EXPECT_NE(pictures[0], pictures[1]) << "the two appearances differ";
}

INSTANTIATE_TEST_SUITE_P(EveryPage, AppShotsPage, ::testing::ValuesIn(registeredPages()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           // gtest accepts only letters, digits and underscores in test names, so
                           // "a-b" becomes "a_b". Page names that differ only in '-' against '_'
                           // would collide.
                           auto name = info.param;
                           std::ranges::replace(name, '-', '_');
                           return name;
                         });

TEST(AppShots, AllWritesEveryPageInBothAppearances) {
  ScratchFolder folder;
  auto run = appshots("--all --out-dir " + folder.path.string());
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::set<std::string> expected, written;
  for (auto& name : registeredPages())
    for (auto appearance : {"light", "dark"}) expected.insert(name + "-" + appearance + ".png");
  for (auto& entry : fs::directory_iterator(folder.path)) written.insert(entry.path().filename().string());
  // Comparing sets catches both a picture that was not written and a file that should not be
  // there.
  EXPECT_EQ(written, expected);
  for (auto& name : expected) expectPicture(folder.path / name);
}

// A scrolling page as tall as its content keeps all of it and its own bottom margin, which is deeper than its
// top one.
TEST(AppShots, ContentHeightKeepsTheBottomMarginOfAScrollingPage) {
  namespace ui = quarro::platform::ui;
  using namespace quarro::testing::appshots;
  ShotFakes fakes;
  startFakes(fakes);
  ScratchFolder folder;
  // This page is not in the registry, so the command line cannot name it and the test calls
  // renderShot itself.
  ShotPage page{.name = "margins",
                .open = [](ShotContext&) -> std::function<ui::View()> {
                  return [] {
                    // 1000 points of content, 32 above it and 40 below.
                    return ui::ScrollView(ui::VStack(0, ui::HAlign::leading, ui::Text("first").frame(400, 20),
                                                     ui::Rectangle().fill(ui::Color::gray()).frame(400, 960),
                                                     ui::Text("last").frame(400, 20))
                                              .fillWidth(ui::Alignment::top())
                                              .padding(ui::EdgeInsets{32, 32, 40, 32}));
                  };
                },
                .height = ShotPage::Height::content};
  auto file = folder.path / "margins.png";
  ASSERT_TRUE(renderShot(page, fakes, ui::Appearance::light, file.string()));
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  auto bitmap = ui::Bitmap::fromPng(bytes);
  ASSERT_TRUE(bitmap);
  // The content is 20 + 960 + 20 = 1000, which makes 1072 with both margins. Using the top margin
  // twice would give 1064, and losing the bottom one 1032.
  EXPECT_EQ((*bitmap)->height, 32 + 1000 + 40);
}

TEST(AppShots, PagesTalkToTheFakeAsTheScriptedAccount) {
  using namespace quarro::testing::appshots;
  using namespace quarro::app;
  ShotFakes fakes;
  startFakes(fakes);
  quarro::platform::dispatch::MainExecutor main;
  // The clock's callback polls `main`, so `main` is declared first and outlives it.
  quarro::platform::dispatch::VirtualClock clock([&main] { main.poll(); });
  ShotContext context(fakes, main, clock);
  // Declared before the task, because the coroutine writes its result here by reference.
  std::optional<OrchestratorClient::Result<OrgList>> orgs;
  auto task =
      quarro::platform::dispatch::spawn(main.executor(), [&]() -> quarro::platform::dispatch::Async<void> {
        auto client = context.client();
        orgs = co_await quarro::app::org_api::orgs(client);
      });
  // Runs the executor in slices of 20 ms until the answer is there. After 10 seconds without one
  // the loop ends, and the assertion below fails instead of the test hanging.
  for (auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       !orgs && std::chrono::steady_clock::now() < giveUp;)
    main.runUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
  // The outer optional says that the call finished, the inner result that it succeeded.
  ASSERT_TRUE(orgs);
  ASSERT_TRUE(*orgs);
  ASSERT_EQ((*orgs)->orgs.size(), 1u);
  auto& org = (*orgs)->orgs.front();
  EXPECT_EQ(org.id, fakes.account.orgId);
  EXPECT_EQ(org.name, fakes.account.orgName);
  EXPECT_EQ(org.role, OrgRole::owner);
  ASSERT_EQ(org.owners.size(), 1u);
  EXPECT_EQ(org.owners.front().email, fakes.account.email);
  EXPECT_EQ((*orgs)->defaultOrgId, fakes.account.orgId);
  auto sent = fakes.orchestrator.requests();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().header("Authorization"), "Bearer " + fakes.account.token);
}

}  // namespace
