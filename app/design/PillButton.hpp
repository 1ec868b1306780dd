// The compact rounded button of cards and notes, in three looks. A busy pill shows a spinner and its busy
// title at full opacity and cannot be pressed; only a disabled one is dimmed.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "design/Palette.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct PillButton {
  // The look: a filled pill, an outline in colours of the caller's choice, or the plain outline.
  struct Kind {
    enum class Case { filled, tintedOutline, outline };
    Case which = Case::outline;
    ui::Color fill;    // filled
    ui::Color border;  // tintedOutline
    ui::Color text;    // tintedOutline

    static Kind filled(ui::Color fill) { return {Case::filled, fill, {}, {}}; }
    static Kind tintedOutline(ui::Color border, ui::Color text) {
      return {Case::tintedOutline, {}, border, text};
    }
    static Kind outline() { return {}; }
    // The colour of label, symbol and spinner.
    ui::Color labelColor(const Palette& palette) const;
  };

  std::string title;
  std::optional<std::string> systemImage;  // not shown while busy
  Kind kind;
  bool isLoading = false;
  std::optional<std::string> loadingTitle;  // the title while busy when absent
  bool disabled = false;
  std::optional<std::string> help;
  std::function<void()> action;
  // What assistive tools read after the title, such as the address a row's button acts on.
  std::optional<std::string> accessibilityValue;

  ui::View body() const;
  operator ui::View() const { return body(); }
};

}  // namespace quarro::app
