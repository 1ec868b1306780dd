// How every organization dialog is shown: a dimmed layer over the whole window, with one card in its
// middle; a click on the dim or the Escape key dismisses it, also while the dialog's action runs.
#pragma once

#include <functional>
#include <optional>

#include "quarro/platform/ui/Binding.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct DimmedOverlay {
  std::function<void()> onDismiss;
  platform::ui::View content;

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

// `page` with the overlay over the whole window while `shown`; the one place that decides how the layer is
// stacked.
platform::ui::View withDimmedOverlay(platform::ui::View page, bool shown, std::function<void()> onDismiss,
                                     std::function<platform::ui::View()> content);

// Shows `content(item)` at most `width` wide in a DimmedOverlay over `page` while `item` is set; dismissing
// clears `item`. Changing the item replaces the dialog at once.
template <class Item>
platform::ui::View orgDialog(platform::ui::View page, platform::ui::Binding<std::optional<Item>> item,
                             double width, std::function<platform::ui::View(const Item&)> content) {
  auto current = item.get();
  return withDimmedOverlay(
      std::move(page), current.has_value(), [item] { item.set(std::nullopt); },
      [current, width, content] { return content(*current).maxWidth(width); });
}

}  // namespace quarro::app
