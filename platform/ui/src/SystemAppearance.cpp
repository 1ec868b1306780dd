// Reads the desktop's colour scheme once per call through gsettings (fixed arguments) or GTK_THEME.
#include "quarro/platform/ui/SystemAppearance.hpp"

#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "quarro/platform/process/Process.hpp"

namespace quarro::platform::ui {

namespace {

std::string gsettingsColorScheme() {
  namespace process = platform::process;
  auto child = process::Process::start(
      process::LaunchOptions{.program = "gsettings",
                             .arguments = {"get", "org.gnome.desktop.interface", "color-scheme"},
                             .standardInput = process::Stdio::inherit,
                             .standardOutput = process::Stdio::pipe,
                             .standardError = process::Stdio::null});
  if (!child) return {};
  std::string out;
  pollfd p{child->standardOutput(), POLLIN, 0};
  char buf[256];
  // A desktop that does not answer within a second counts as having no setting.
  while (out.size() < 256 && poll(&p, 1, 1000) > 0) {
    auto n = read(p.fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, std::size_t(n));
  }
  // A child still running is killed and reaped as `child` goes.
  (void)child->tryWait();
  return out;
}

}  // namespace

Appearance systemAppearance() {
  if (const char* theme = std::getenv("GTK_THEME");
      theme && std::string(theme).find(":dark") != std::string::npos)
    return Appearance::dark;
  return gsettingsColorScheme().find("prefer-dark") != std::string::npos ? Appearance::dark
                                                                         : Appearance::light;
}

Appearance resolveAppearance(AppearancePreference preference) {
  switch (preference) {
    case AppearancePreference::light:
      return Appearance::light;
    case AppearancePreference::dark:
      return Appearance::dark;
    case AppearancePreference::system:
      return systemAppearance();
  }
  return Appearance::light;
}

}  // namespace quarro::platform::ui
