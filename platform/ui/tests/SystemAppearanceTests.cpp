// The system's appearance as the desktop reports it: GTK_THEME first, else what gsettings answers on
// standard output to its one fixed question.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "quarro/platform/ui/SystemAppearance.hpp"
#include "quarro/testing/TempDir.hpp"

namespace quarro::platform::ui {
namespace {

// Sets an environment variable (or unsets it) for the scope, then puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(SystemAppearance, ReadsTheThemeOrWhatGsettingsAnswers) {
  struct Case {
    const char* what;
    std::optional<std::string> gtkTheme;
    std::optional<std::string> gsettingsBody;  // the fake's shell commands; none: no gsettings on PATH
    Appearance expected;
  };
  // The fake answers only the one question the view layer asks.
  const std::string asked = "[ \"$*\" = 'get org.gnome.desktop.interface color-scheme' ] || exit 1\n";
  const Case cases[] = {
      {"dark preferred", std::nullopt, asked + "printf \"'prefer-dark'\\n\"", Appearance::dark},
      {"the default scheme", std::nullopt, asked + "printf \"'default'\\n\"", Appearance::light},
      {"an answer on standard error only", std::nullopt, asked + "printf \"'prefer-dark'\\n\" >&2",
       Appearance::light},
      {"a failing gsettings", std::nullopt, "exit 1", Appearance::light},
      {"no gsettings", std::nullopt, std::nullopt, Appearance::light},
      {"a dark GTK theme", "Adwaita:dark", asked + "printf \"'default'\\n\"", Appearance::dark},
      {"a GTK theme that is not dark leaves it to gsettings", "Adwaita",
       asked + "printf \"'prefer-dark'\\n\"", Appearance::dark},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir("quarro-gsettings");
    if (c.gsettingsBody) {
      std::ofstream(dir.path() / "gsettings") << "#!/bin/sh\n" << *c.gsettingsBody << "\n";
      std::filesystem::permissions(dir.path() / "gsettings", std::filesystem::perms::owner_all);
    }
    ScopedEnv path("PATH", dir.path().string());
    ScopedEnv theme("GTK_THEME", c.gtkTheme);
    EXPECT_EQ(systemAppearance(), c.expected);
    EXPECT_EQ(resolveAppearance(AppearancePreference::system), c.expected);
  }
  EXPECT_EQ(resolveAppearance(AppearancePreference::dark), Appearance::dark);
  EXPECT_EQ(resolveAppearance(AppearancePreference::light), Appearance::light);
}

}  // namespace
}  // namespace quarro::platform::ui
