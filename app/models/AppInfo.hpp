// Facts about the application build shared by its pages.
#pragma once

namespace quarro::app {

const char* appVersion() noexcept;

}  // namespace quarro::app
