// The stream window's content in the states a stream goes through, and the statistics panel over a picture.
#include <memory>

#include <quarro/platform/ui/Builders.hpp>

#include "AppShotFeatures.hpp"
#include "streaming/SessionVideoView.hpp"
#include "streaming/StatsOverlayView.hpp"

namespace quarro::testing::appshots {

namespace {

// The window's content over a stream that stands in `status` (nothing is started).
ShotPage windowPage(std::string name, std::string summary, app::StreamStatus status) {
  return {.name = std::move(name),
          .summary = std::move(summary),
          .open = [status](ShotContext& c) -> std::function<ui::View()> {
            app::StreamEnvironment env;
            env.main = &c.main;
            env.clock = &c.clock;
            auto stream = std::make_shared<app::StreamController>(env);
            stream->status.set(status);
            return [stream] { return ui::View(app::SessionVideoView{stream.get(), [] {}}); };
          }};
}

}  // namespace

void addStreamingShots(ShotRegistry& shots, ShotFakes&) {
  shots.add(windowPage("streaming-window-connecting", "the stream window while the stream connects",
                       app::StreamStatus::connecting()));
  shots.add(windowPage("streaming-window-reconnecting", "the stream window during the second reconnection",
                       app::StreamStatus::reconnecting(2)));
  shots.add(windowPage("streaming-window-failed", "the stream window after the RTSP handshake failed",
                       app::StreamStatus::failed("RTSP_HANDSHAKE", 5)));
  shots.add(windowPage("streaming-window-ended", "the stream window after the host ended the session",
                       app::StreamStatus::terminated(-1)));
  shots.add({.name = "streaming-stats-overlay",
             .summary = "the statistics panel over the picture of a running 1440p stream",
             .open = [](ShotContext&) -> std::function<ui::View()> {
               app::StreamStats stats;
               stats.streamWidth = 2560;
               stats.streamHeight = 1440;
               stats.codec = "HEVC";
               stats.incomingFps = 59.9;
               stats.decodeFps = 59.9;
               stats.renderFps = 59.8;
               stats.decodeMs = 2.4;
               stats.renderMs = 0.8;
               stats.rttMs = 18.2;
               stats.avgBitrateMbps = 31.5;
               stats.audioChannels = 2;
               stats.connectionStatus = 0;
               // As the window shows it: over the picture, 12 points from its corner. The stand-in desktop is
               // bright in
               // the light rendering and dark in the dark one, so the two show the panel over either kind of
               // picture.
               return [stats] {
                 auto picture = ui::RadialGradient::colors(
                     {ui::Color::dynamic(0x3A6EA5, 0xDCE8F5), ui::Color::dynamic(0x1B2F4A, 0x9DB8D6),
                      ui::Color::dynamic(0x0B0F17, 0x5B7FA6)},
                     ui::UnitPoint{0.7, 0.35}, 0, 900);
                 return ui::ZStack(ui::Alignment::topLeading(), ui::View(picture),
                                   ui::View(app::StatsOverlayView{stats, 60}).padding(12))
                     .fill();
               };
             }});
}

}  // namespace quarro::testing::appshots
