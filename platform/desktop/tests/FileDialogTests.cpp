// The file chooser: the portal exchange against a fake portal on a bus of the test's own, zenity through a
// stand-in program, the fallback between them, and the scripted double.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>

#include "FakePortal.hpp"
#include "quarro/platform/desktop/PortalFileDialog.hpp"
#include "quarro/platform/desktop/ScriptedFileDialog.hpp"
#include "quarro/platform/desktop/SystemFileDialog.hpp"
#include "quarro/platform/desktop/ZenityFileDialog.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/Task.hpp"
#include "quarro/testing/PrivateBus.hpp"
#include "quarro/testing/TempDir.hpp"

namespace quarro::platform::desktop {
namespace {

using Paths = std::vector<std::filesystem::path>;
using testing::FakePortal;

// Checks what the file dialogs send out and how they read the answers, without showing a window.
// Most tests pass these options to choose(), which runs the coroutine on the fixture's main
// executor until it finishes, and then compare the result with what a fake portal, a shell script
// or the scripted dialog was told to answer. The portal tests add a private bus. Results have two
// layers: an empty optional means the dialog never finished, and the value inside is either the
// paths or a FileDialogError.
OpenPanelOptions photoOptions() {
  return {.title = "Choose a profile photo",
          .allowedContentTypes = {"image/png", "image/jpeg"},
          .filterName = "Images"};
}

// Holds what the dialogs need around them: a temporary folder for the script and its records, a
// main executor driven by hand, and a small MIME database.
class FileDialogTest : public ::testing::Test {
 protected:
  // Nothing runs the main executor in the background, so this loop drives it in slices of 10 ms
  // until the coroutine has stored its result. After 30 seconds it gives up and returns nullopt,
  // so a dialog that hangs fails the test instead of blocking it.
  std::optional<FileDialogResult> choose(FileDialog& dialog, OpenPanelOptions options) {
    std::optional<FileDialogResult> result;
    dispatch::spawn(main.executor(),
                    [&]() -> dispatch::Async<void> { result = co_await dialog.chooseFiles(options); });
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!result && std::chrono::steady_clock::now() < giveUp) {
      main.runUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
    }
    return result;
  }

  // A stand-in for zenity: records its arguments one per line, prints `output`, ends with `status`.
  std::string zenity(int status, const std::string& output) {
    // The script always has the same path, so a second call replaces the first script, and a
    // dialog made earlier would then run the new one; use each dialog before preparing the next.
    // output sits inside single quotes in the script and must not contain one itself, while
    // newlines and percent signs pass through unchanged.
    auto path = folder.path() / "zenity";
    std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << (folder.path() / "arguments").string()
                        << "'\nprintf '%s' '" << output << "'\nexit " << status << "\n";
    ::chmod(path.c_str(), 0755);
    return path.string();
  }
  std::string zenityArguments() const {
    // Each run of the script overwrites this file, so it holds the arguments of the latest run
    // only.
    std::ifstream in(folder.path() / "arguments");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Types for zenity's patterns, from a database of the test's own.
  const MimeDatabase& types() {
    // Loaded on first use, then reused. JPEG gets two patterns so that a type with more than one
    // can be checked.
    if (types_.empty()) {
      std::filesystem::create_directories(folder.path() / "share" / "mime");
      std::ofstream(folder.path() / "share" / "mime" / "globs2")
          << "50:image/png:*.png\n50:image/jpeg:*.jpg\n"
             "50:image/jpeg:*.jpeg\n";
      types_ = MimeDatabase::load({folder.path() / "share"});
    }
    return types_;
  }

  quarro::testing::TempDir folder{"quarro-desktop"};
  dispatch::MainExecutor main;

 private:
  MimeDatabase types_;
};

// Adds a bus daemon for each test, so that a portal on the user's real session bus is not
// involved.
class PortalFileDialogTest : public FileDialogTest {
 protected:
  void SetUp() override {
    // A skip or a failed assertion in SetUp keeps the test body from running, so the tests can use
    // bus without checking it.
    if (!quarro::testing::PrivateBus::available()) GTEST_SKIP() << "dbus-daemon is not installed";
    bus.emplace(folder.path());
    ASSERT_TRUE(bus->started());
  }
  // Optional because it can start only after the check in SetUp. As a member of the derived class
  // it is destroyed before the folder whose path it was given.
  std::optional<quarro::testing::PrivateBus> bus;
};

TEST_F(PortalFileDialogTest, AsksThePortalAndReturnsTheChosenFiles) {
  FakePortal portal(bus->address());
  ASSERT_TRUE(portal.ready());
  // Two URIs go in and one path comes out: %20 is decoded to a space, and the https address is
  // left out without turning the result into an error.
  portal.answer(0, {"file:///home/ann/My%20Photos/face.png", "https://example.com/not-local.png"});
  PortalFileDialog dialog(bus->address());

  auto result = choose(dialog, photoOptions());
  ASSERT_TRUE(result);
  ASSERT_TRUE(*result) << result->error().message;
  EXPECT_EQ(**result, Paths{"/home/ann/My Photos/face.png"});

  auto calls = portal.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].title, "Choose a profile photo");
  EXPECT_TRUE(calls[0].modal);
  EXPECT_FALSE(calls[0].multiple);
  EXPECT_FALSE(calls[0].directory);
  // Kind 1 marks a MIME type, so the portal is given the content types as they are, not file
  // patterns as zenity is.
  FakePortal::Filter images{"Images", {{1, "image/png"}, {1, "image/jpeg"}}};
  EXPECT_EQ(calls[0].filters, std::vector<FakePortal::Filter>{images});
  EXPECT_EQ(calls[0].currentFilter, std::vector<FakePortal::Filter>{images});
}

TEST_F(PortalFileDialogTest, ACancelIsNoFilesAndOtherEndsAreFailures) {
  FakePortal portal(bus->address());
  ASSERT_TRUE(portal.ready());
  PortalFileDialog dialog(bus->address());
  OpenPanelOptions folders{.title = "Pick folders", .allowsMultipleSelection = true, .choosesFolders = true};

  // Response code 1 is a cancel, which is a success with no files; code 2 below has to come back
  // as an error.
  portal.answer(1, {});
  auto cancelled = choose(dialog, folders);
  ASSERT_TRUE(cancelled && *cancelled);
  EXPECT_TRUE((*cancelled)->empty());

  portal.answer(2, {});
  auto broken = choose(dialog, folders);
  ASSERT_TRUE(broken);
  ASSERT_FALSE(*broken);
  EXPECT_EQ(broken->error().code, FileDialogErrorCode::failed);

  auto calls = portal.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[0].multiple);
  EXPECT_TRUE(calls[0].directory);
  // These options name no content types, so no filter is sent.
  EXPECT_TRUE(calls[0].filters.empty());
}

TEST_F(PortalFileDialogTest, ABusWithoutAPortalIsUnavailableAndSystemFallsBackToZenity) {
  // The bus runs, but nobody owns the portal's name on it yet.
  PortalFileDialog dialog(bus->address());
  auto alone = choose(dialog, photoOptions());
  ASSERT_TRUE(alone);
  ASSERT_FALSE(*alone);
  EXPECT_EQ(alone->error().code, FileDialogErrorCode::unavailable);

  SystemFileDialog system(bus->address(), zenity(0, "/tmp/photo.jpg\n"), types());
  auto viaZenity = choose(system, photoOptions());
  ASSERT_TRUE(viaZenity && *viaZenity);
  EXPECT_EQ(**viaZenity, Paths{"/tmp/photo.jpg"});

  // With a portal present, zenity is not started.
  FakePortal portal(bus->address());
  ASSERT_TRUE(portal.ready());
  portal.answer(0, {"file:///srv/picked.png"});
  // The fallback above left this file behind; with it removed, its absence at the end shows that
  // the script was not run again.
  std::filesystem::remove(folder.path() / "arguments");
  // The same dialog object is asked again, which shows that the earlier fallback does not stop it
  // from using a portal that appears later.
  auto viaPortal = choose(system, photoOptions());
  ASSERT_TRUE(viaPortal && *viaPortal);
  EXPECT_EQ(**viaPortal, Paths{"/srv/picked.png"});
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "arguments"));
}

TEST_F(PortalFileDialogTest, ClosingTheDialogEndsAnExchangeStillWaiting) {
  FakePortal portal(bus->address());
  ASSERT_TRUE(portal.ready());
  portal.answerNever();
  // Declared outside the block because the coroutine may store its result only after the dialog is
  // gone.
  std::optional<FileDialogResult> result;
  {
    PortalFileDialog dialog(bus->address());
    dispatch::spawn(main.executor(),
                    [&]() -> dispatch::Async<void> { result = co_await dialog.chooseFiles(photoOptions()); });
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits until the portal has recorded the call, so that the dialog is destroyed in the middle
    // of an exchange and not before it began.
    while (portal.calls().empty() && std::chrono::steady_clock::now() < giveUp) {
      main.runUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
    }
    ASSERT_EQ(portal.calls().size(), 1u);
  }  // must not wait for an answer that never comes
  auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The ended exchange still has to resume on the main executor, so it must be driven further. The
  // result is then the same as for a cancel: a success with no files.
  while (!result && std::chrono::steady_clock::now() < giveUp) {
    main.runUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(result && *result);
  EXPECT_TRUE((*result)->empty());
}

TEST_F(FileDialogTest, NoSessionBusIsUnavailable) {
  // Nothing listens at this socket path, so connecting fails; the error is the same as for a bus
  // without a portal.
  PortalFileDialog dialog("unix:path=" + (folder.path() / "no-bus").string());
  auto result = choose(dialog, photoOptions());
  ASSERT_TRUE(result);
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error().code, FileDialogErrorCode::unavailable);
}

TEST_F(FileDialogTest, ZenityGetsTitleAndPatternsAndItsAnswersAreRead) {
  ZenityFileDialog dialog(zenity(0, "/home/ann/a b.png\n/home/ann/c.jpg\n"), types());
  OpenPanelOptions options = photoOptions();
  options.allowsMultipleSelection = true;
  auto chosen = choose(dialog, options);
  ASSERT_TRUE(chosen && *chosen);
  EXPECT_EQ(**chosen, (Paths{"/home/ann/a b.png", "/home/ann/c.jpg"}));
  // The separator argument is itself a newline, which is why a blank line follows it in the
  // record. The second content type contributes both *.jpg and *.jpeg.
  EXPECT_EQ(zenityArguments(),
            "--file-selection\n--title=Choose a profile photo\n--separator=\n\n--multiple\n"
            "--file-filter=Images | *.png *.jpg *.jpeg\n");

  ZenityFileDialog cancelling(zenity(1, ""), types());
  auto cancelled = choose(cancelling, photoOptions());
  ASSERT_TRUE(cancelled && *cancelled);
  EXPECT_TRUE((*cancelled)->empty());

  // A status other than 0 or 1 is a failure of a chooser that did start, while the missing program
  // below counts as unavailable.
  ZenityFileDialog broken(zenity(5, ""), types());
  EXPECT_EQ(choose(broken, photoOptions())->error().code, FileDialogErrorCode::failed);

  ZenityFileDialog missing((folder.path() / "no-zenity").string(), types());
  EXPECT_EQ(choose(missing, photoOptions())->error().code, FileDialogErrorCode::unavailable);
}

TEST_F(FileDialogTest, ScriptedDialogRecordsRequestsAndAnswersAsTold) {
  ScriptedFileDialog dialog;
  // No answer has been set yet, and the scripted dialog then behaves like a cancel.
  auto cancelled = choose(dialog, photoOptions());
  ASSERT_TRUE(cancelled && *cancelled);
  EXPECT_TRUE((*cancelled)->empty());
  dialog.answer = Paths{"/tmp/me.png"};
  EXPECT_EQ(**choose(dialog, photoOptions()), Paths{"/tmp/me.png"});
  ASSERT_EQ(dialog.requests.size(), 2u);
  EXPECT_EQ(dialog.requests[0], photoOptions());
}

}  // namespace
}  // namespace quarro::platform::desktop
