// This computer's name: the order of the sources and the reading of /etc/machine-info.
#include "quarro/platform/desktop/ComputerName.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "quarro/testing/TempDir.hpp"

namespace quarro::platform::desktop {
namespace {

// Feeds the name lookup with made-up sources, so its order and parsing can be checked without
// depending on the machine. sources() writes the machine-info text to a temporary file and wraps
// the other two values in callables that return them. The last test alone uses the real sources.
class ComputerNameTest : public ::testing::Test {
 protected:
  ComputerNameSources sources(std::optional<std::string> fromHostnamectl, const std::string& machineInfo,
                              std::optional<std::string> hostName) {
    auto path = temp.path() / "machine-info";
    std::ofstream(path) << machineInfo;
    return {.hostnamectl = [fromHostnamectl] { return fromHostnamectl; },
            .machineInfo = path,
            .hostName = [hostName] { return hostName; }};
  }
  quarro::testing::TempDir temp{"quarro-name"};
};

TEST_F(ComputerNameTest, PrettyNameFirstThenTheHostName) {
  // All three sources have a value here, so this shows that hostnamectl wins and that its
  // surrounding blanks and newline are trimmed.
  EXPECT_EQ(computerName(sources("  Ann's laptop \n", "PRETTY_HOSTNAME=Other", "ann-x1")), "Ann's laptop");
  EXPECT_EQ(computerName(sources(std::nullopt, "PRETTY_HOSTNAME=\"Ann's laptop\"\n", "ann-x1")),
            "Ann's laptop");
  // A file without PRETTY_HOSTNAME is passed over, and the host name is trimmed as well.
  EXPECT_EQ(computerName(sources(std::nullopt, "CHASSIS=laptop\n", " ann-x1\n")), "ann-x1");
  EXPECT_EQ(computerName(sources(std::nullopt, "", std::nullopt)), "");

  ComputerNameSources noFile = sources(std::nullopt, "", "ann-x1");
  // A file that does not exist counts like one without a pretty name: the lookup goes on to the
  // host name.
  noFile.machineInfo = temp.path() / "missing";
  EXPECT_EQ(computerName(noFile), "ann-x1");
}

TEST_F(ComputerNameTest, MachineInfoValuesAreUnquoted) {
  struct Case {
    std::string text;
    std::optional<std::string> name;
  };
  // Shell quoting rules apply. In the third case a quoted piece, an escaped apostrophe and a
  // second quoted piece join into one value. Empty or blank values give nullopt rather than "", a
  // commented or longer key does not match, and of two assignments the last one counts.
  for (const auto& c : std::vector<Case>{{"PRETTY_HOSTNAME=Studio", "Studio"},
                                         {"PRETTY_HOSTNAME=\"Ann's \\\"big\\\" desk\"", "Ann's \"big\" desk"},
                                         {"PRETTY_HOSTNAME='Bob'\\''s box'", "Bob's box"},
                                         {"  PRETTY_HOSTNAME=\"Café ☕\"  ", "Café ☕"},
                                         {"PRETTY_HOSTNAME=\"\"", std::nullopt},
                                         {"PRETTY_HOSTNAME=   ", std::nullopt},
                                         {"# PRETTY_HOSTNAME=Commented", std::nullopt},
                                         {"XPRETTY_HOSTNAME=No", std::nullopt},
                                         {"PRETTY_HOSTNAME=First\nPRETTY_HOSTNAME=Second", "Second"}}) {
    EXPECT_EQ(prettyHostNameOf(c.text), c.name) << c.text;
  }
}

TEST_F(ComputerNameTest, ThisComputerHasAName) {
  EXPECT_FALSE(computerName().empty());
}

}  // namespace
}  // namespace quarro::platform::desktop
