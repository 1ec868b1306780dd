// The outside addresses the settings page names, from the environment: only an https root is taken for the
// hosted connector, anything else keeps the service's own; the web domain is the site's host.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <optional>
#include <string>

#include "settings/SettingsLinks.hpp"

namespace quarro::app {
namespace {

// Sets a variable for the life of the object and puts the old value back.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(SettingsLinks, TheHostedConnectorIsAnHttpsRootOrTheServicesOwn) {
  const std::string fallback = "https://mcp.quarro.app";
  struct Case {
    std::optional<std::string> set;
    std::string shown;
  };
  const Case cases[] = {
      {std::nullopt, fallback},
      {"", fallback},
      {"https://mcp.staging.example", "https://mcp.staging.example"},
      {"https://mcp.staging.example/", "https://mcp.staging.example"},
      {"https://127.0.0.1:8443", "https://127.0.0.1:8443"},
      {"http://mcp.staging.example", fallback},
      {"https://mcp.staging.example/mcp", fallback},
      {"https://user@mcp.staging.example", fallback},
      {"https://", fallback},
      {"mcp.staging.example", fallback},
  };
  for (const auto& c : cases) {
    ScopedVariable variable("QUARRO_MCP_URL", c.set);
    EXPECT_EQ(SettingsLinks::hostedConnector(), c.shown) << c.set.value_or("(unset)");
  }
}

TEST(SettingsLinks, TheWebDomainIsTheSitesHost) {
  struct Case {
    std::optional<std::string> set;
    std::string domain;
  };
  const Case cases[] = {{std::nullopt, "quarro.app"},
                        {"https://web.staging.example/", "web.staging.example"},
                        {"https://web.staging.example/app", "web.staging.example"}};
  for (const auto& c : cases) {
    ScopedVariable variable("QUARRO_WEB", c.set);
    EXPECT_EQ(SettingsLinks::webDomain(), c.domain) << c.set.value_or("(unset)");
  }
}

TEST(SettingsLinks, TheDirectoryPageIsThisProductsPage) {
  EXPECT_TRUE(SettingsLinks::directoryUrl().starts_with("https://"));
  EXPECT_TRUE(SettingsLinks::directoryUrl().ends_with("/directory/quarro"));
}

}  // namespace
}  // namespace quarro::app
