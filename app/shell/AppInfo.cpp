// Facts about the application build shared by its pages.
#include "shell/AppInfo.hpp"

namespace quarro::app {

const char* appVersion() noexcept { return "0.1.0"; }

}  // namespace quarro::app
