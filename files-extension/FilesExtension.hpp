// The principal object of Quarro_Files for one domain: looks up, fetches, creates, modifies and deletes
// items over the domain's WebDAV session, hands out enumerators, and maps every failure in one place.
#pragma once

#include <memory>
#include <mutex>

#include "DavSession.hpp"
#include "FilesDomainState.hpp"
#include "FilesSessionProvider.hpp"
#include "quarro/platform/fileprovider/ReplicatedExtension.hpp"

namespace quarro::files {

class FilesExtension final : public platform::fileprovider::ReplicatedExtension,
                             public std::enable_shared_from_this<FilesExtension> {
 public:
  // `home` is the extension's container folder; the configuration and state live below it.
  static std::shared_ptr<FilesExtension> make(
      const platform::fileprovider::Domain& domain, const std::filesystem::path& home,
      platform::fileprovider::ManagerLookup managerLookup,
      platform::dispatch::Clock& clock = platform::dispatch::Clock::system());

  std::shared_ptr<platform::fileprovider::Progress> item(
      const platform::fileprovider::ItemIdentifier& identifier,
      platform::fileprovider::ItemCompletion completion) override;
  std::shared_ptr<platform::fileprovider::Progress> fetchContents(
      const platform::fileprovider::ItemIdentifier& identifier,
      const std::optional<platform::fileprovider::ItemVersion>& version,
      platform::fileprovider::FetchCompletion completion) override;
  std::shared_ptr<platform::fileprovider::Progress> createItem(
      const platform::fileprovider::ItemTemplate& itemTemplate,
      const std::optional<std::filesystem::path>& contents, std::uint32_t options,
      platform::fileprovider::ItemCompletion completion) override;
  std::shared_ptr<platform::fileprovider::Progress> modifyItem(
      const platform::fileprovider::ItemIdentifier& identifier,
      const platform::fileprovider::ItemTemplate& itemTemplate,
      const platform::fileprovider::ItemVersion& baseVersion, std::uint32_t changedFields,
      const std::optional<std::filesystem::path>& contents,
      platform::fileprovider::ItemCompletion completion) override;
  std::shared_ptr<platform::fileprovider::Progress> writeContents(
      const platform::fileprovider::ItemTemplate& itemTemplate,
      const std::optional<platform::fileprovider::ItemIdentifier>& identifier,
      const platform::fileprovider::ItemVersion& baseVersion,
      std::shared_ptr<platform::fileprovider::GrowingContents> contents,
      platform::fileprovider::ItemCompletion completion) override;
  std::shared_ptr<platform::fileprovider::Progress> deleteItem(
      const platform::fileprovider::ItemIdentifier& identifier,
      const platform::fileprovider::ItemVersion& baseVersion,
      platform::fileprovider::DeleteCompletion completion) override;
  std::expected<std::shared_ptr<platform::fileprovider::Enumerator>,
                platform::fileprovider::FileProviderError>
  enumerator(const platform::fileprovider::ItemIdentifier& container) override;
  void materializedItemsDidChange(std::function<void()> completion) override;

  // The domain's session, rebuilt when its configuration file changed.
  std::expected<std::shared_ptr<DavSession>, FilesError> davSession();
  FilesSessionProvider sessionProvider();
  const std::shared_ptr<FilesDomainState>& state() const { return state_; }

  FilesExtension(platform::fileprovider::Domain domain, std::shared_ptr<FilesDomainState> state);

 private:
  // Runs work on the global queue; `failed` answers the caller when the work throws.
  std::shared_ptr<platform::fileprovider::Progress> run(const char* operation, std::function<void()> failed,
                                                        std::function<void()> work, bool finishAfter);

  const platform::fileprovider::Domain domain_;
  const std::shared_ptr<FilesDomainState> state_;
  // Where the domain's configuration file is: naming it takes a pass over the identifier's characters.
  const std::filesystem::path configFile_;
  std::mutex lock_;
  std::shared_ptr<DavSession> cached_;
  std::string cachedFrom_;  // the configuration file's bytes `cached_` was checked against last
};

}  // namespace quarro::files
