// Facts about the application build shared by its pages.
#include "app_info.hpp"

namespace quarro::app {

const char* appVersion() noexcept { return "0.1.0"; }

}  // namespace quarro::app
