// Routes a window's input: finds what lies under the pointer in the topmost layer that takes it, tracks
// hover regions and tooltips, presses buttons and controls, scrolls, and hands keys to the focused field,
// the raw-input view, the presented layer or the page.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "WindowState.hpp"
#include "quarro/platform/dispatch/Clock.hpp"
#include "quarro/platform/dispatch/Timer.hpp"

namespace quarro::platform::ui {

class InputRouter {
 public:
  InputRouter(WindowState& window, boost::asio::any_io_executor executor, dispatch::Clock& clock)
      : window_(window), executor_(std::move(executor)), clock_(clock) {}

  void handle(const InputEvent& event);
  // Answers whether a view used the key.
  bool keyDown(const KeyDown& key);
  // The view that takes raw keys: the focused raw-input view, else the first one when nothing has focus.
  Element* rawKeyTarget();
  const std::optional<std::string>& tooltip() const { return tooltipShown_; }
  // After a build: a hover region that left the tree is forgotten, so one that comes back starts outside.
  void forgetLeftHovers();
  // After a build or a new layout: a tooltip whose view went away, moved or now lies under a layer above it
  // goes at once, without waiting for the pointer to move.
  void recheckTooltip();

 private:
  std::vector<Element*> chainAt(Point p, bool* absorbed = nullptr, Layer** layerOut = nullptr);
  std::vector<Element*> regionChainAt(Point p);
  void updateHover(Point p);
  void setTooltipCandidate(std::optional<std::string> tip);
  bool deliverRaw(const InputEvent& ev, const std::vector<Element*>& chain);
  void activate(Element& target, Point p);
  void mouseDown(const MouseDown& m);
  void mouseUp(const MouseUp& m);
  void selectText(Element& text, const MouseDown& m);
  void dragSelection(Point to);
  // Ctrl+C copies the selected text, Ctrl+A selects all of it.
  bool selectionKey(const KeyDown& key);
  bool menuKey(const KeyDown& key);
  bool menuTypeahead(const std::string& typed);
  void wheel(const MouseWheel& w);
  bool escape();
  bool alertDefault();
  bool moveFocus(bool backwards);

  WindowState& window_;
  boost::asio::any_io_executor executor_;
  dispatch::Clock& clock_;
  std::set<std::string> hovered_;
  std::optional<std::string> tooltipCandidate_, tooltipShown_;
  dispatch::Timer tooltipTimer_;
};

}  // namespace quarro::platform::ui
