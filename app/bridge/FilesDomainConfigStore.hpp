// Where each domain's configuration file lives in the extension's container, and its owner-only save.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "FilesDomainConfig.hpp"

namespace quarro::bridge::FilesDomainConfigStore {

// The extension's container: $XDG_DATA_HOME/quarro/files (~/.local/share when unset).
std::filesystem::path containerDataRoot();

// Letters and numbers of any script and "-" pass; every other character becomes "_"; then ".json".
std::string fileName(std::string_view domainID);

// dataRoot/Library/Application Support/Quarro/files-domains/<fileName>. Touches nothing on disk.
std::filesystem::path configURL(const std::filesystem::path& dataRoot, std::string_view domainID);
std::filesystem::path appSideConfigURL(std::string_view domainID);

// Creates missing folders 0700 and replaces the file in one step; the file is 0600 before a byte is written.
bool save(const FilesDomainConfig& config, const std::filesystem::path& file);
// Deletes the file; every failure is ignored.
void remove(const std::filesystem::path& file);
// Nothing when the file is missing, unreadable or undecodable.
std::optional<FilesDomainConfig> load(const std::filesystem::path& file);

}  // namespace quarro::bridge::FilesDomainConfigStore
