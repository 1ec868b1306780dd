// The statistics panel: white text on translucent black, in the platform's colours rather than the palette,
// so it reads the same over any picture.
#include "streaming/window/StatsOverlayView.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "design/TypeScale.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

namespace ui = platform::ui;

namespace {

const std::string dash = "—";

// The unit follows the number directly, so callers put any space in it themselves: 4.26 with " ms"
// gives "4.3 ms", 1.5 with "%" gives "1.5%".
std::string oneDecimal(double value, const char* unit) {
  return fmt::format("{:.1f}{}", value, unit);
}

// Only a missing value becomes a dash; a measured zero still shows, as "0.0%" for a loss.
std::string optional(const std::optional<double>& value, const char* unit) {
  return value ? oneDecimal(*value, unit) : dash;
}

// For plain numbers that have no missing state: zero or less counts as nothing measured and shows
// a dash.
std::string positive(double value, const char* unit) {
  return value > 0 ? oneDecimal(value, unit) : dash;
}

// As thick as the scale but never under 0.5, so the line stays visible at 0.3.
ui::View divider(double scale) {
  return ui::Rectangle().fill(ui::Color::white().opacity(0.25)).frame(std::nullopt, std::max(0.5, scale));
}

}  // namespace

std::vector<std::pair<std::string, std::string>> StatsOverlayView::rows() const {
  // The body places its second divider by position, so the seven rows before "Host latency" must
  // stay seven, or the index there must change too.
  std::vector<std::pair<std::string, std::string>> out{
      {"Resolution",
       stats.streamWidth < 1 ? dash : fmt::format("{}×{}", stats.streamWidth, stats.streamHeight)},
      {"Codec", stats.codec},
      {"Incoming FPS", oneDecimal(stats.incomingFps, "")},
      {"Decode FPS", oneDecimal(stats.decodeFps, "")},
      {"Render FPS", oneDecimal(stats.renderFps, "")},
      {"Decode time", positive(stats.decodeMs, " ms")},
      {"Render time", positive(stats.renderMs, " ms")},
      {"Host latency", optional(stats.hostLatencyAvgMs, " ms")},
      {"Net loss", optional(stats.networkLossPercent, "%")},
      {"RTT", optional(stats.rttMs, " ms")},
      {"Bitrate", optional(stats.avgBitrateMbps, " Mbps")},
  };
  // Added after the fixed rows, so having audio or not does not move the divider.
  if (stats.audioChannels >= 1) out.emplace_back("Audio", fmt::format("{} ch", stats.audioChannels));
  out.emplace_back("Jitter drop", optional(stats.jitterDropPercent, "%"));
  return out;
}

ui::Color StatsOverlayView::verdictColor(const std::string& verdict) {
  if (verdict == "OKAY") return ui::Color::rgb(0x34C759);
  if (verdict == "POOR") return ui::Color::rgb(0xFF9500);
  return ui::Color::white();
}

ui::View StatsOverlayView::body() const {
  // A zero or negative scale would collapse the panel, so it counts as 1.
  const double s = scale > 0 ? scale : 1;
  const auto headerFont = TypeScale::scaled(TypeScale::subheadline(ui::FontWeight::bold), s).monospaced();
  const auto verdict = stats.verdict(targetFps);
  std::vector<ui::View> lines;
  lines.push_back(ui::HStack(ui::Text("Stats").font(headerFont).foregroundColor(ui::Color::white()),
                             ui::Spacer(),
                             ui::Text(verdict).font(headerFont).foregroundColor(verdictColor(verdict))));
  lines.push_back(divider(s));
  int index = 0;
  for (const auto& [label, value] : rows()) {
    // The network block starts at "Host latency", under a second divider.
    if (index++ == 7) lines.push_back(divider(s));
    lines.push_back(ui::HStack(ui::Text(label).foregroundColor(ui::Color::white().opacity(0.7)), ui::Spacer(),
                               ui::Text(value).foregroundColor(ui::Color::white()))
                        .font(TypeScale::scaled(TypeScale::caption(), s).monospaced()));
  }
  const auto shape = ui::RoundedRectangle(RadiusScale::control * s);
  // The width is set after the padding and includes it: at scale 1 the rows get 190 - 16 = 174, at
  // 0.5 they get 95 - 8 = 87. The border is the one length left at 1 whatever the scale.
  return ui::VStack(2 * s, ui::HAlign::leading, std::move(lines))
      .padding(8 * s)
      .frame(190 * s, std::nullopt, ui::Alignment::leading())
      .background(ui::Color::black().opacity(0.6))
      .clipShape(shape)
      .border(ui::Color::white().opacity(0.15), 1, shape);
}

}  // namespace quarro::app
