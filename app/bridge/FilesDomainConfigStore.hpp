// Where each domain's configuration file lives in the extension's container, and its owner-only save.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "FilesDomainConfig.hpp"

namespace quarro::bridge {

struct FilesDomainConfigStore {
  // The extension's container: $XDG_DATA_HOME/quarro/files (~/.local/share when unset).
  static std::filesystem::path containerDataRoot();

  // Letters and numbers of any script and "-" pass; every other character becomes "_"; then ".json".
  static std::string fileName(std::string_view domainId);

  // dataRoot/Library/Application Support/Quarro/files-domains/<fileName>. Touches nothing on disk.
  static std::filesystem::path configUrl(const std::filesystem::path& dataRoot, std::string_view domainId);
  static std::filesystem::path appSideConfigUrl(std::string_view domainId);

  // Creates missing folders 0700 and replaces the file in one step; the file is 0600 before a byte is
  // written.
  static bool save(const FilesDomainConfig& config, const std::filesystem::path& file);
  // Deletes the file; every failure is ignored.
  static void remove(const std::filesystem::path& file);
  // Nothing when the file is missing, unreadable or undecodable.
  static std::optional<FilesDomainConfig> load(const std::filesystem::path& file);
  // The file's bytes as `load` reads them; nothing when it is missing or unreadable.
  static std::optional<std::string> read(const std::filesystem::path& file);
};

}  // namespace quarro::bridge
