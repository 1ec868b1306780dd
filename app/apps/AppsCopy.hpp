// The sentences about applications: joined names, download sizes, a card's hint and chip, the unsaved
// notice, the empty grid, a log's title and the warning before starting a machine on an older version.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/AppCatalog.hpp"
#include "apps/WorkspaceApplications.hpp"

namespace quarro::app {

struct AppsCopy {
  struct Warning {
    std::string title;
    std::string body;
  };

  // The catalogue's name for the id, else the id.
  static std::string name(const std::string& id, const AppCatalog* catalog);
  // "A", "A and B", "A, B and C".
  static std::string join(const std::vector<std::string>& names);
  // Decimal megabytes (at least 1) below a gigabyte, else gigabytes to one decimal place.
  static std::string size(std::int64_t bytes);
  static std::string downloadHint(const CatalogApp& app, const AppOffer* offer, const AppCatalog* catalog);
  static std::string chip(const AppRow& row, const AppCatalog* catalog);
  static std::string unsavedNotice(const std::vector<std::string>& ids, std::int64_t version,
                                   const AppCatalog* catalog);
  static std::string emptyGrid(std::string_view search);
  static std::string logTitle(const AppOperation& op, const AppCatalog* catalog);
  static Warning attachWarning(const std::vector<std::string>& ids, std::int64_t version,
                               const AppCatalog* catalog);
};

}  // namespace quarro::app
