// Texts of the Reed-Solomon coder's errors, for log lines.
#include "quarro/client/fec/FecError.hpp"

namespace quarro::client::fec {

// Maps each error to a string literal, so the returned view stays valid for the whole run. The
// switch has no default, which lets the compiler warn when a new enumerator lacks a text.
std::string_view toString(FecError error) {
  switch (error) {
    case FecError::InvalidGeometry:
      return "invalid shard counts";
    case FecError::InvalidMatrix:
      return "parity matrix of the wrong size";
    case FecError::ShardCountMismatch:
      return "shard list does not match the coder";
    case FecError::InvalidShard:
      return "null shard or empty shard size";
    case FecError::TooManyErasures:
      return "too many shards lost";
    case FecError::SingularMatrix:
      return "lost shards cannot be solved from the present parity";
  }
  // Reached only by a value that matches none of the cases above.
  return "unknown error";
}

}  // namespace quarro::client::fec
