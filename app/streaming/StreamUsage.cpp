/*
 * Turns each stream end reason into its fixed analytics word, with "user" for values outside the
 * enum.
 */
#include "streaming/StreamUsage.hpp"

namespace quarro::app {

std::string_view rawValue(StreamEnd reason) noexcept {
  switch (reason) {
    case StreamEnd::user:
      return "user";
    case StreamEnd::ended:
      return "ended";
    case StreamEnd::takenOver:
      return "taken_over";
    case StreamEnd::failed:
      return "failed";
  }
  return "user";
}

}  // namespace quarro::app
