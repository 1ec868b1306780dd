// The catalogue of installable applications with its categories, as the orchestrator lists them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apps/AppsFilter.hpp"
#include "models/JsonValue.hpp"

namespace quarro::app {

struct AppCategory {
  std::string id;
  std::string name;

  bool operator==(const AppCategory&) const = default;
  static json::Decoded<AppCategory> fromJson(const json::Json& j);
  json::Json toJson() const;
};

struct CatalogApp {
  std::string id;
  std::string name;  // the id when the service sends no name
  std::string category;
  std::string summary;
  std::string description;
  std::optional<std::string> download;  // a ready-made size text; an empty one reads as none
  std::vector<std::string> requires_;
  std::optional<std::string> logo;
  std::optional<std::string> logoPath;

  bool operator==(const CatalogApp&) const = default;
  static json::Decoded<CatalogApp> fromJson(const json::Json& j);
  json::Json toJson() const;
  static void afterRead(CatalogApp& app, const json::Json& object);
};

struct AppCatalog {
  std::vector<AppCategory> categories;
  std::vector<CatalogApp> apps;
  std::string revision;

  bool operator==(const AppCatalog&) const = default;
  static json::Decoded<AppCatalog> fromJson(const json::Json& j);
  json::Json toJson() const;

  // The first application with exactly this id.
  const CatalogApp* app(const std::string& id) const;

  // The chips above the catalogue: All, Installed (with the count when there is one), then each category
  // that holds at least one application, in catalogue order.
  std::vector<std::pair<AppsFilter, std::string>> filters(std::int64_t installedCount) const;
  // The applications whose name or summary holds the trimmed search text in any letter case and that
  // pass the filter, in catalogue order.
  std::vector<CatalogApp> shown(std::string_view search, const AppsFilter& filter,
                                const std::vector<std::string>& installed) const;
};

}  // namespace quarro::app
