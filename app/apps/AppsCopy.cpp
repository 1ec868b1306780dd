// The sentences about applications.
#include "apps/AppsCopy.hpp"

#include "quarro/platform/foundation/ByteFormat.hpp"

#include <fmt/format.h>
#include <cmath>

#include "models/TextTrim.hpp"

namespace quarro::app {

namespace {

// Turns application ids, rows, offers and operations into the sentences on screen. Ids go through
// one lookup that falls back to the id itself, so a null catalogue or an id it lacks still gives a
// usable name. Lists of names are joined into one phrase, and the sentences about unsaved
// applications choose singular or plural words by the number of ids.
std::vector<std::string> names(const std::vector<std::string>& ids, const AppCatalog* catalog) {
  std::vector<std::string> out;
  out.reserve(ids.size());
  for (const auto& id : ids) out.push_back(AppsCopy::name(id, catalog));
  return out;
}

}  // namespace

std::string AppsCopy::name(const std::string& id, const AppCatalog* catalog) {
  if (catalog) {
    if (const CatalogApp* app = catalog->app(id)) return app->name;
  }
  return id;
}

std::string AppsCopy::join(const std::vector<std::string>& list) {
  if (list.empty()) return {};
  if (list.size() == 1) return list.front();
  std::string out;
  // Stops before the last name, which the return adds: for A, B and C the loop builds "A, B" and
  // the return appends " and C".
  for (std::size_t i = 0; i + 1 < list.size(); ++i) {
    if (i > 0) out += ", ";
    out += list[i];
  }
  return out + " and " + list.back();
}

std::string AppsCopy::size(std::int64_t bytes) {
  return platform::foundation::formatBytes(bytes, platform::foundation::ByteStyle::decimal);
}

// An offer settles the hint alone: with nothing to download the hint is empty, and the catalogue's
// own download text is not used instead.
std::string AppsCopy::downloadHint(const CatalogApp& app, const AppOffer* offer, const AppCatalog* catalog) {
  if (offer) {
    if (offer->downloadBytes < 1) return {};
    std::string hint = "~" + size(offer->downloadBytes);
    if (!offer->with.empty()) hint += " with " + join(names(offer->with, catalog));
    return hint;
  }
  if (!app.download) return {};
  return "~" + *app.download;
}

std::string AppsCopy::chip(const AppRow& row, const AppCatalog* catalog) {
  using State = AppRow::State;
  // A row whose state has no value is treated as unknown.
  switch (row.stateValue().value_or(State::unknown)) {
    case State::installing:
      return "Installing";
    case State::queued:
      if (!row.after.empty()) return "Next \u00b7 after " + name(row.after, catalog);
      return "Waiting to start";
    case State::failed:
      return "Failed";
    case State::unsaved:
      return "Not in a snapshot yet";
    case State::saved:
      return "In v" + std::to_string(row.savedIn);
    case State::update:
      return "Update available";
    case State::installed:
      return "Installed";
    case State::unknown:
      break;
  }
  return "Unknown";
}

// Needs at least one id, as an empty list would leave the sentence without a subject;
// attachWarning has the same need.
std::string AppsCopy::unsavedNotice(const std::vector<std::string>& ids, std::int64_t version,
                                    const AppCatalog* catalog) {
  const bool one = ids.size() == 1;
  return join(names(ids, catalog)) + (one ? " is" : " are") + " not in v" + std::to_string(version) +
         ". Save the workspace so the next machine you start has " + (one ? "it" : "them") + ".";
}

std::string AppsCopy::emptyGrid(std::string_view search) {
  // Trimmed first, so a search of spaces counts as no search.
  const std::string trimmed = trimWhitespaceAndNewlines(search);
  if (trimmed.empty()) return "Nothing is installed on this workspace yet.";
  return "No apps match \u201c" + trimmed + "\u201d.";
}

std::string AppsCopy::logTitle(const AppOperation& op, const AppCatalog* catalog) {
  std::string list;
  // The plan is spoken as a sequence, so it does not use join: A and B give "What A, then B
  // printed".
  for (std::size_t i = 0; i < op.plan.size(); ++i) {
    if (i > 0) list += ", then ";
    list += name(op.plan[i], catalog);
  }
  return "What " + list + " printed";
}

AppsCopy::Warning AppsCopy::attachWarning(const std::vector<std::string>& ids, std::int64_t version,
                                          const AppCatalog* catalog) {
  const bool one = ids.size() == 1;
  const std::string v = std::to_string(version);
  const char* pronoun = one ? "it" : "them";
  // The body starts from a std::string because two character pointers cannot be added.
  return {join(names(ids, catalog)) + (one ? " is" : " are") + " not in v" + v,
          std::string("You installed ") + pronoun + " after saving v" + v +
              ". A machine starts from a snapshot, so save the workspace first or this one won\u2019t have " +
              pronoun + "."};
}

}  // namespace quarro::app
