// Runs every fake the app talks to on loopback with demo data until it is stopped (Ctrl+C or SIGTERM), for
// trying the real app against them (scripts/try-with-fakes). Writes the variables that point the app at the
// fakes to a file the shell can source, serves the running workspace's shared folder from Apache, and plays
// a test clip to any stream the app opens.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "quarro/platform/foundation/ShellQuote.hpp"
#include "quarro/testing/AnnexBClip.hpp"
#include "quarro/testing/DemoServices.hpp"
#include "quarro/testing/FakeStreamHost.hpp"
#include "quarro/testing/TestClips.hpp"

namespace {

std::atomic<bool> stopping = false;

void stop(int) {
  stopping = true;
}

}  // namespace

constexpr const char* kUsage = R"(Usage: quarro_fake_services FOLDER

Runs the fake orchestrator, sign-in service, user pool and streaming host on loopback with demo data, and
Apache serving the running workspace's shared folder where it is installed, until Ctrl+C or SIGTERM, for
trying the app against them (scripts/try-with-fakes does it all).

FOLDER is created when missing and receives the fakes' certificates and the file "environment": the
variables that point the app and the tool at the fakes, one "export NAME=VALUE" a line, to source in a shell.

  --help   this text
)";

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // An option is never taken for a folder to create.
  if (argc != 2 || argv[1][0] == '-' || argv[1][0] == '\0') {
    std::fputs("usage: quarro_fake_services FOLDER   (see --help)\n", stderr);
    return 2;
  }
  std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  signal(SIGINT, stop);
  signal(SIGTERM, stop);

  quarro::testing::DemoServices services(folder);
  services.start();
  if (auto shared = services.startSharedFolder(); shared) {
    std::printf("fake services: the running workspace's shared folder is served on 127.0.0.1:%u\n",
                unsigned(services.sharedFolder()->port()));
  } else {
    std::printf("fake services: the running workspace's shared folder is not served (%s)\n",
                shared.error().c_str());
  }
  {
    std::ofstream out(folder / "environment.tmp");
    for (auto& [name, value] : services.environment())
      out << "export " << name << "=" << quarro::platform::foundation::shellQuote(value) << "\n";
  }
  std::filesystem::rename(folder / "environment.tmp", folder / "environment");
  std::printf("fake services ready: orchestrator %s, streaming host 127.0.0.1:%u\n",
              services.orchestrator().baseUrl().c_str(), unsigned(services.host().httpPort()));
  std::fflush(stdout);

  std::optional<quarro::testing::AnnexBClip> clip;
  if (auto path = quarro::testing::TestClips::find("hevc.265"); !path.empty())
    clip = quarro::testing::AnnexBClip::load(path.string(), true);
  while (!stopping) {
    services.learnTokens();
    auto* stream = services.host().streamHost();
    if (!clip || !stream || !stream->video().waitForPing(std::chrono::milliseconds(200))) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      continue;
    }
    // The host's picture, over and over while the stream lasts.
    for (const auto& unit : clip->units) {
      if (stopping || services.host().streamHost() != stream) break;
      stream->video().sendFrame(unit.bytes, unit.keyFrame);
      std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
  }
  return 0;
}
