/*
 * Builds a horizontal stack from the struct's spacing, alignment and content.
 */
#include "design/FoldingRow.hpp"

#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

platform::ui::View FoldingRow::body() const {
  return platform::ui::HStack(spacing, alignment, {content});
}

}  // namespace quarro::app
