// Reads the desktop's colour scheme once per call through gsettings (fixed arguments) or GTK_THEME.
#include "quarro/platform/ui/SystemAppearance.hpp"

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

extern char** environ;

namespace quarro::platform::ui {

namespace {

std::string gsettingsColorScheme() {
  int fds[2];
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", 0, 0);
  std::string a0 = "gsettings", a1 = "get", a2 = "org.gnome.desktop.interface", a3 = "color-scheme";
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "gsettings", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string out;
  if (rc == 0) {
    pollfd p{fds[0], POLLIN, 0};
    char buf[256];
    // A desktop that does not answer within a second counts as having no setting.
    while (out.size() < 256 && poll(&p, 1, 1000) > 0) {
      auto n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, std::size_t(n));
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  }
  close(fds[0]);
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
