// The orchestrator's regions: the base URL of each, and the region that answers fastest from here.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "quarro/platform/dispatch/Async.hpp"

#include "orchestrator/UrlSession.hpp"

namespace quarro::app {

struct RegionRegistry {
  RegionRegistry() = delete;

  static constexpr std::string_view defaultRegion = "us-east-1";
  static constexpr std::array<std::string_view, 2> regions{"us-east-1", "eu-central-1"};

  // "eu-central-1" gives the EU endpoint; every other identifier, none included, the default one.
  // The hosts are settings: QUARRO_API and QUARRO_API_EU override them.
  static std::string baseUrl(std::optional<std::string_view> region);

  // Probes GET /healthz of every region at once; the fastest reply of any status wins, and
  // "us-east-1" when none answers in time.
  static platform::dispatch::Async<std::string> bestRegion(double timeoutSeconds,
                                                           UrlSession session = sharedUrlSession());
};

}  // namespace quarro::app
