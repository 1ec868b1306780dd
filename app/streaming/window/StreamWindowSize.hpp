// The stream window's content size for a picture: its own pixel size in points when it fits the display's
// usable area, else shrunk to fit with its proportions kept; never enlarged, never below 16 by 16.
#pragma once

#include <optional>

#include "quarro/platform/ui/Geometry.hpp"

namespace quarro::app {

// `visible` is what the display leaves for windows; without one the picture's size is kept.
platform::ui::Size streamWindowSize(int width, int height, std::optional<platform::ui::Rect> visible);

}  // namespace quarro::app
