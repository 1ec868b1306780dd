// The name the file-provider service knows an item by, with the three identifiers it reserves.
#pragma once

#include <compare>
#include <functional>
#include <string>

namespace quarro::platform::fileprovider {

struct ItemIdentifier {
  std::string rawValue;

  // The domain's root folder, the working set (every item the service keeps) and the trash.
  static ItemIdentifier rootContainer() { return {"NSFileProviderRootContainerItemIdentifier"}; }
  static ItemIdentifier workingSet() { return {"NSFileProviderWorkingSetContainerItemIdentifier"}; }
  static ItemIdentifier trashContainer() { return {"NSFileProviderTrashContainerItemIdentifier"}; }

  friend bool operator==(const ItemIdentifier&, const ItemIdentifier&) = default;
  friend auto operator<=>(const ItemIdentifier&, const ItemIdentifier&) = default;
};

}  // namespace quarro::platform::fileprovider

template <>
struct std::hash<quarro::platform::fileprovider::ItemIdentifier> {
  std::size_t operator()(const quarro::platform::fileprovider::ItemIdentifier& id) const noexcept {
    return std::hash<std::string>{}(id.rawValue);
  }
};
