// A list of rows built only where they show.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "quarro/platform/ui/View.hpp"

namespace quarro::platform::ui {

// A vertical scrolling list too long to build whole: only the rows in view, and a few beyond, are built, laid
// out, drawn and hit-tested. Row `i` is `row(i)`; rows of one kind (`rowKinds[i]`) are all as tall as the
// first of them, which is measured for the whole kind. It takes the width offered and the height of its rows
// up to the offer (`.idealSizeUpToOffer()` keeps a short list its own height).
View LazyList(std::vector<int> rowKinds, std::function<View(std::size_t)> row, double spacing = 0);

}  // namespace quarro::platform::ui
