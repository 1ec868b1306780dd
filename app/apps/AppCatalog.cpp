// Reading of the application catalogue, and the chips and search over it.
#include "apps/AppCatalog.hpp"

#include <algorithm>

#include "models/JsonCodec.hpp"
#include "models/TextTrim.hpp"
#include "quarro/platform/foundation/UnicodeText.hpp"

namespace quarro::app {

namespace {

using platform::foundation::UnicodeText;

// Turns catalogue JSON into records and back, and derives the filter chips and the visible
// applications from them. Each record has one field tuple that both fromJson and toJson use, so a
// key is named in one place for reading and writing. The queries app, filters and shown then scan
// the decoded vectors in order and leave the catalogue unchanged.
auto categoryFields() {
  return std::tuple{json::required("id", &AppCategory::id), json::required("name", &AppCategory::name)};
}

// Only id is required; the other keys may be absent and then give an empty value or nullopt. The
// member requires_ has a trailing underscore because requires is a C++20 keyword, while the JSON
// key has none.
auto catalogAppFields() {
  return std::tuple{json::required("id", &CatalogApp::id),
                    json::defaulted("name", &CatalogApp::name, std::string{}),
                    json::defaulted("category", &CatalogApp::category, std::string{}),
                    json::defaulted("summary", &CatalogApp::summary, std::string{}),
                    json::defaulted("description", &CatalogApp::description, std::string{}),
                    json::optional("download", &CatalogApp::download),
                    json::defaulted("requires", &CatalogApp::requires_, std::vector<std::string>{}),
                    json::optional("logo", &CatalogApp::logo),
                    json::optional("logo_path", &CatalogApp::logoPath)};
}

// No key is required, so an empty object reads as an empty catalogue instead of an error.
auto catalogFields() {
  return std::tuple{json::defaulted("categories", &AppCatalog::categories, std::vector<AppCategory>{}),
                    json::defaulted("apps", &AppCatalog::apps, std::vector<CatalogApp>{}),
                    json::defaulted("revision", &AppCatalog::revision, std::string{})};
}

void emptyIsNone(std::optional<std::string>& text) {
  if (text && text->empty()) text.reset();
}

}  // namespace

json::Decoded<AppCategory> AppCategory::fromJson(const json::Json& j) {
  return json::decodeRecord<AppCategory>(j, categoryFields());
}
json::Json AppCategory::toJson() const {
  return json::encodeRecord(*this, categoryFields());
}

json::Decoded<CatalogApp> CatalogApp::fromJson(const json::Json& j) {
  return json::decodeRecord<CatalogApp>(j, catalogAppFields());
}
json::Json CatalogApp::toJson() const {
  return json::encodeRecord(*this, catalogAppFields());
}
// Takes the raw object as well because an absent name and a sent "" both decode to an empty
// string. With id "x", a missing name becomes "x", while a name sent as "" stays "". The id must
// already be decoded.
void CatalogApp::afterRead(CatalogApp& app, const json::Json& object) {
  // Only an absent name falls back to the id; an empty one stays empty.
  if (!json::present(object, "name")) app.name = app.id;
  emptyIsNone(app.download);
  emptyIsNone(app.logo);
  emptyIsNone(app.logoPath);
}

json::Decoded<AppCatalog> AppCatalog::fromJson(const json::Json& j) {
  return json::decodeRecord<AppCatalog>(j, catalogFields());
}
json::Json AppCatalog::toJson() const {
  return json::encodeRecord(*this, catalogFields());
}

// The pointer leads into apps, so it holds only while this catalogue lives and apps is not
// modified. An unknown id gives nullptr.
const CatalogApp* AppCatalog::app(const std::string& id) const {
  for (const auto& a : apps) {
    if (a.id == id) return &a;
  }
  return nullptr;
}

std::vector<std::pair<AppsFilter, std::string>> AppCatalog::filters(std::int64_t installedCount) const {
  std::vector<std::pair<AppsFilter, std::string>> out;
  out.emplace_back(AppsFilter::all(), "All");
  // The chip stays at a count of zero, only without the number: 3 gives "Installed · 3", 0 gives
  // "Installed".
  out.emplace_back(AppsFilter::installed(),
                   installedCount >= 1 ? "Installed \u00b7 " + std::to_string(installedCount) : "Installed");
  for (const auto& c : categories) {
    // Stops at the first match, so a category gets one chip however many applications it holds. An
    // application whose category is not listed adds no chip.
    for (const auto& a : apps) {
      if (a.category == c.id) {
        out.emplace_back(AppsFilter::category(c.id), c.name);
        break;
      }
    }
  }
  return out;
}

std::vector<CatalogApp> AppCatalog::shown(std::string_view search, const AppsFilter& filter,
                                          const std::vector<std::string>& installed) const {
  // A search of nothing but whitespace trims to an empty query, which lets every application
  // through to the filter.
  const std::string query = UnicodeText::lowercased(trimWhitespaceAndNewlines(search));
  std::vector<CatalogApp> out;
  for (const auto& a : apps) {
    if (!query.empty() && !UnicodeText::containsCanonically(UnicodeText::lowercased(a.name), query) &&
        !UnicodeText::containsCanonically(UnicodeText::lowercased(a.summary), query)) {
      continue;
    }
    switch (filter.kind) {
      case AppsFilter::Kind::all:
        break;
      case AppsFilter::Kind::installed:
        // Here continue moves on to the next application, whereas break leaves only the switch and
        // reaches push_back.
        if (std::find(installed.begin(), installed.end(), a.id) == installed.end()) continue;
        break;
      case AppsFilter::Kind::category:
        if (a.category != filter.categoryId) continue;
        break;
    }
    out.push_back(a);
  }
  return out;
}

}  // namespace quarro::app
