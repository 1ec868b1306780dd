// A keychain in one owner-only (0600) JSON file, for machines without a Secret Service. The file is
// created with that mode, replaced atomically on every change, and never reached through a symbolic link.
#pragma once

#include <filesystem>
#include <mutex>

#include "quarro/platform/keychain/KeychainStore.hpp"

namespace quarro::platform::keychain {

class FileKeychain final : public KeychainStore {
 public:
  explicit FileKeychain(std::filesystem::path file);

  // $XDG_DATA_HOME (else ~/.local/share) / quarro / keychain.json
  static std::filesystem::path standardPath();

  std::expected<void, KeychainError> add(std::string_view service, std::string_view account,
                                         const Bytes& data) override;
  std::expected<void, KeychainError> update(std::string_view service, std::string_view account,
                                            const Bytes& data) override;
  std::expected<Bytes, KeychainError> read(std::string_view service, std::string_view account) override;
  std::expected<void, KeychainError> remove(std::string_view service, std::string_view account) override;
  std::string backendName() const override { return "file"; }

  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
  std::mutex mutex_;
};

}  // namespace quarro::platform::keychain
