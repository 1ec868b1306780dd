/*
 * Maps a workstation status to a word, a symbol and a colour pair, and builds a capsule view from
 * them. The view is made inside an environment reader, so its colours follow the palette of the
 * environment it is shown in, while label() needs no environment. Boosting replaces the symbol and
 * both colours but leaves the text alone.
 */
#include "design/StatusPill.hpp"

#include "design/Palette.hpp"
#include "design/TypeScale.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

namespace {

struct Look {
  const char* word;
  const char* symbol;
  Color tint;
  Color background;
};

Look lookOf(WorkstationStatus status, const Palette& p) {
  switch (status) {
    case WorkstationStatus::running:
      return {"Running", "play.fill", p.success, p.runningBg};
    case WorkstationStatus::paused:
      return {"Paused", "pause.fill", p.warning, p.pausedBg};
    case WorkstationStatus::pendingPayment:
      return {"Payment due", "creditcard.fill", p.warning, p.pausedBg};
    case WorkstationStatus::noCapacity:
      return {"No GPUs", "xmark.icloud.fill", p.shortage, p.shortageBg};
    case WorkstationStatus::provisioning:
      // Provisioning leaves the switch so the return below also serves a value outside the
      // enumerators.
      break;
  }
  return {"Starting", "arrow.triangle.2.circlepath", p.info, p.provisioningBg};
}

}  // namespace

std::string StatusPill::label() const {
  // Only the word is used here, so which palette is passed makes no difference. Running with the
  // detail "2 h" gives "Running · 2 h".
  std::string text = title.value_or(lookOf(status, Palette::standard()).word);
  if (detail) text += " \u00B7 " + *detail;
  return text;
}

View StatusPill::body() const {
  return EnvironmentReader([pill = *this](const Environment& env) {
    auto& p = palette(env);
    auto look = lookOf(pill.status, p);
    auto tint = pill.boosting ? p.boostText : look.tint;
    auto background = pill.boosting ? p.boostSurface : look.background;
    auto mark = pill.boosting
                    ? ProgressView().controlSize(ControlSize::small).tint(tint).scaleEffect(0.6).frame(11, 11)
                    : Image(look.symbol).font(TypeScale::subheadline(FontWeight::bold));
    return HStack(6, mark, Text(pill.label()).font(TypeScale::subheadline(FontWeight::medium)))
        .foregroundColor(tint)
        .padding(EdgeInsets{5, 10, 5, 12})
        .background(background)
        .clipShape(Capsule())
        .overlay(Capsule().stroke(tint.opacity(0.25), StrokeStyle{1}));
  });
}

}  // namespace quarro::app
