// The sentences of the `apps` commands and MCP tools: verbs, name lists, plans, sizes and states.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/AppRecords.hpp"

namespace quarro::cli {

// Nouns and words of an operation's verb.
struct AppVerbWords {
  const char* noun;
  const char* gerund;
  const char* participle;
  const char* preposition;
};
AppVerbWords appVerbWords(const std::string& verb);

AppVerbWords appVerbWords(const std::string& verb);
// The catalogue's name of an id, or the id itself.
std::string appName(const std::optional<AppCatalog>& catalog, const std::string& id);
std::string joinAppNames(const std::vector<std::string>& names);
std::string appPlanLine(const std::vector<std::string>& ids, const std::optional<AppCatalog>& catalog);
std::string appDownloadSize(std::int64_t bytes);
std::string appStateLabel(const AppRow& row, const std::optional<AppCatalog>& catalog);

}  // namespace quarro::cli
