// The interface an extension implements for one domain. Each entry point returns a progress object at once
// and calls its completion exactly once, later, on a thread of the extension's choosing.
#pragma once

#include <cerrno>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "quarro/platform/fileprovider/Enumerator.hpp"
#include "quarro/platform/fileprovider/FileProviderError.hpp"
#include "quarro/platform/fileprovider/GrowingContents.hpp"
#include "quarro/platform/fileprovider/Item.hpp"
#include "quarro/platform/fileprovider/Progress.hpp"

namespace quarro::platform::fileprovider {

// What the service asks to create: where, under which name, and of which type.
struct ItemTemplate {
  ItemIdentifier parentItemIdentifier;
  std::string filename;
  std::optional<std::string> contentType;  // "inode/directory" for a folder
  // A move onto a name that holds an item: the version that item must still have to be replaced. Without
  // it a move never replaces anything (a filename collision instead).
  std::optional<ItemVersion> replacing;
};

// Fields of an item that a modification changed.
namespace field {
inline constexpr std::uint32_t contents = 1u << 0;
inline constexpr std::uint32_t filename = 1u << 1;
inline constexpr std::uint32_t parentItemIdentifier = 1u << 2;
inline constexpr std::uint32_t contentModificationDate = 1u << 3;
}  // namespace field

namespace createOption {
inline constexpr std::uint32_t mayAlreadyExist = 1u << 0;
}  // namespace createOption

using ItemPointer = std::shared_ptr<const Item>;
using ItemCompletion = std::function<void(std::expected<ItemPointer, FileProviderError>)>;
struct FetchedContents {
  std::filesystem::path location;  // the service takes the file over
  ItemPointer item;
};
using FetchCompletion = std::function<void(std::expected<FetchedContents, FileProviderError>)>;
using DeleteCompletion = std::function<void(std::expected<void, FileProviderError>)>;

class ReplicatedExtension {
 public:
  virtual ~ReplicatedExtension() = default;

  virtual std::shared_ptr<Progress> item(const ItemIdentifier& identifier, ItemCompletion completion) = 0;
  // `version` is the version the service holds, when it holds one.
  virtual std::shared_ptr<Progress> fetchContents(const ItemIdentifier& identifier,
                                                  const std::optional<ItemVersion>& version,
                                                  FetchCompletion completion) = 0;
  virtual std::shared_ptr<Progress> createItem(const ItemTemplate& itemTemplate,
                                               const std::optional<std::filesystem::path>& contents,
                                               std::uint32_t options, ItemCompletion completion) = 0;
  // `itemTemplate` carries the item's new parent and name; `baseVersion` the version the change starts from.
  virtual std::shared_ptr<Progress> modifyItem(const ItemIdentifier& identifier,
                                               const ItemTemplate& itemTemplate,
                                               const ItemVersion& baseVersion, std::uint32_t changedFields,
                                               const std::optional<std::filesystem::path>& contents,
                                               ItemCompletion completion) = 0;
  // Writes a file's contents while the file is still being written: a new file under `itemTemplate` when
  // `identifier` is none, else the contents of `identifier` over `baseVersion`. The progress counts the bytes
  // sent. Completes as createItem or modifyItem would once the contents are whole and on the host; when they
  // are given up, or the host refuses them, with an error and nothing of them left on the host. An extension
  // that cannot completes at once with ENOTSUP.
  virtual std::shared_ptr<Progress> writeContents(const ItemTemplate& itemTemplate,
                                                  const std::optional<ItemIdentifier>& identifier,
                                                  const ItemVersion& baseVersion,
                                                  std::shared_ptr<GrowingContents> contents,
                                                  ItemCompletion completion) {
    (void)itemTemplate, (void)identifier, (void)baseVersion, (void)contents;
    completion(
        std::unexpected(FileProviderError::posix(ENOTSUP, "contents are written when the file is closed")));
    return nullptr;
  }
  virtual std::shared_ptr<Progress> deleteItem(const ItemIdentifier& identifier,
                                               const ItemVersion& baseVersion,
                                               DeleteCompletion completion) = 0;
  virtual std::expected<std::shared_ptr<Enumerator>, FileProviderError> enumerator(
      const ItemIdentifier& container) = 0;
  virtual void materializedItemsDidChange(std::function<void()> completion) = 0;
  virtual void invalidate() {}
};

}  // namespace quarro::platform::fileprovider
