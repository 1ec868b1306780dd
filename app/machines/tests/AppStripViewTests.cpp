/*
 * Mounts the strip once for each listed phase on a headless host, checks its texts, then presses
 * its buttons and counts the callbacks. The phase is a fixed input here, so pressing the close
 * button only raises a counter and the strip stays on screen. That is why the retry, copy and open
 * presses can follow the close press on the same host.
 */
#include <gtest/gtest.h>

#include "design/OpenUrlAction.hpp"
#include "design/Palette.hpp"
#include "machines/AppStripView.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"

namespace quarro::app {
namespace {

using namespace platform::ui;

TEST(AppStripView, ShowsEachPhaseWithItsTextsAndButtons) {
  struct Case {
    const char* name;
    AppTunnel::Phase phase;
    std::vector<std::string> texts;
    // The close button is found by this label, which differs by phase: an open tunnel offers to
    // close the connection, the other phases offer to stop.
    std::string closeHelp;
  };
  const Case cases[] = {
      {"installing",
       AppTunnel::Installing{"ComfyUI", "2.1 GB"},
       {"Installing ComfyUI · ~2.1 GB", "First run only. On a cold machine this takes tens of minutes."},
       "Stop"},
      {"installing, no size", AppTunnel::Installing{"ComfyUI", ""}, {"Installing ComfyUI"}, "Stop"},
      {"starting", AppTunnel::Starting{}, {"Starting ComfyUI"}, "Stop"},
      {"open",
       AppTunnel::Open{"http://localhost:8188/", "localhost:8188"},
       {"ComfyUI", "localhost:8188"},
       "Close the connection"},
      {"failed",
       AppTunnel::Failed{"the tool stopped"},
       {"ComfyUI could not be opened", "the tool stopped", "Try again"},
       "Stop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The counters and the host are made anew for each case, so a count of 1 means exactly one
    // callback from this case's click.
    int closed = 0, retried = 0;
    std::vector<std::string> opened;
    HeadlessHost host(
        [&] {
          return View(AppStripView{{"comfyui", "ComfyUI", c.phase}, [&] { ++closed; }, [&] { ++retried; }})
              .modifier(paletteTheme())
              .environment<OpenUrlAction>([&](const std::string& url) { opened.push_back(url); });
        },
        {600, 120});
    host.settle();
    for (auto& t : c.texts) EXPECT_TRUE(host->find(Query::text(t))) << t;
    ASSERT_TRUE(host->click(Query::label(c.closeHelp)));
    EXPECT_EQ(closed, 1);
    if (std::holds_alternative<AppTunnel::Failed>(c.phase)) {
      host->click(Query::text("Try again"));
      EXPECT_EQ(retried, 1);
    }
    if (std::holds_alternative<AppTunnel::Open>(c.phase)) {
      host->click(Query::label("Copy the address"));
      EXPECT_EQ(host.clipboard().text(), "localhost:8188");
      host->click(Query::label("Open the tab again"));
      // The tab gets the full URL, while the clipboard above gets the short address without scheme
      // or slash.
      EXPECT_EQ(opened, std::vector<std::string>{"http://localhost:8188/"});
    }
    // With an empty size the title has to end at the name, without the separator and tilde. For
    // the other cases the left side is false, so nothing is searched.
    EXPECT_FALSE(std::string(c.name) == "installing, no size" &&
                 host->find(Query::text("Installing ComfyUI · ~")));
  }
}

}  // namespace
}  // namespace quarro::app
