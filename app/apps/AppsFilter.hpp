// Which catalogue applications the grid shows: all of them, the installed ones, or one category.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace quarro::app {

struct AppsFilter {
  enum class Kind { all, installed, category };
  Kind kind = Kind::all;
  std::string categoryId;  // only for Kind::category

  static AppsFilter all() { return {}; }
  static AppsFilter installed() { return {Kind::installed, {}}; }
  static AppsFilter category(std::string id) { return {Kind::category, std::move(id)}; }

  bool operator==(const AppsFilter&) const = default;
  auto operator<=>(const AppsFilter&) const = default;
};

}  // namespace quarro::app
