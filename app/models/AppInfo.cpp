// Facts about the application build shared by its pages.
#include "models/AppInfo.hpp"

#include "quarro/Version.hpp"

namespace quarro::app {

const char* appVersion() noexcept {
  return kProductVersion;
}

}  // namespace quarro::app
