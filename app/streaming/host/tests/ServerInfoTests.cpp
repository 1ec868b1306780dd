// Server information and application lists as hosts write them, including the parts they leave out.
#include <gtest/gtest.h>

#include "streaming/host/HostApp.hpp"
#include "streaming/host/ServerInfo.hpp"

namespace quarro::app {
namespace {

// A body that does not parse fails the test here and then returns nullopt, the same value a
// refused reply gives. The EXPECT_TRUE is what tells the two apart for callers that expect no
// result.
std::optional<ServerInfo> read(const std::string& body) {
  auto root = XMLNode::parse(body);
  EXPECT_TRUE(root) << body;
  return root ? ServerInfo::fromXML(*root) : std::nullopt;
}

TEST(ServerInfo, ReadsEveryFactAndDefaultsTheMissingOnes) {
  // Spaces around the host name and pair status are trimmed, and a leading plus sign on a port is
  // accepted.
  auto full = read(R"(<root status_code="200">
      <hostname> ws-1 </hostname><appversion>7.1.431.-1</appversion><GfeVersion>3.23.0.74</GfeVersion>
      <PairStatus> 1 </PairStatus><HttpsPort>47984</HttpsPort><FilesPort>+48443</FilesPort>
      <state>HOST_SERVER_FREE</state><ServerCodecModeSupport>259</ServerCodecModeSupport>
      <SupportedDisplayMode>
        <DisplayMode><Width>1920</Width><Height>1080</Height><RefreshRate>60</RefreshRate></DisplayMode>
        <DisplayMode><Width>1280</Width><RefreshRate>60</RefreshRate></DisplayMode>
        <DisplayMode><Width>2560</Width><Height>1440</Height></DisplayMode>
        <DisplayMode><Width>x</Width><Height>1440</Height></DisplayMode>
      </SupportedDisplayMode></root>)");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->hostname, "ws-1");
  EXPECT_EQ(full->appVersion, "7.1.431.-1");
  EXPECT_EQ(full->gfeVersion, "3.23.0.74");
  EXPECT_EQ(full->pairStatus, 1);
  EXPECT_EQ(full->httpsPort, 47984);
  EXPECT_EQ(full->filesPort, 48443);
  EXPECT_EQ(full->state, "HOST_SERVER_FREE");
  EXPECT_EQ(full->codecModeSupport, 259);
  // Width and height must both be numbers, so the second and fourth modes are dropped. A missing
  // refresh rate only becomes 0, which keeps 2560x1440.
  EXPECT_EQ(full->displayModes, (std::vector<HostDisplayMode>{{1920, 1080, 60}, {2560, 1440, 0}}));

  // A port with trailing letters counts as absent; 44x is not read as 44.
  auto bare = read("<root><hostname>h</hostname><HttpsPort>44x</HttpsPort></root>");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->appVersion, "");
  EXPECT_EQ(bare->pairStatus, 0);
  EXPECT_FALSE(bare->httpsPort);
  EXPECT_FALSE(bare->gfeVersion);
  EXPECT_TRUE(bare->displayModes.empty());

  // Empty and non-numeric pair statuses both fall back to 0. The host name has to be there,
  // because these lines dereference the result unchecked.
  EXPECT_EQ(read("<root><hostname>h</hostname><PairStatus></PairStatus></root>")->pairStatus, 0);
  EXPECT_EQ(read("<root><hostname>h</hostname><PairStatus>one</PairStatus></root>")->pairStatus, 0);
  // The host name is the one required field here: without it there is no ServerInfo, even with a
  // valid pair status.
  EXPECT_FALSE(read("<root><PairStatus>1</PairStatus></root>"));
}

TEST(HostApp, ListsAppsWithIdAndTitleInDocumentOrder) {
  auto root = XMLNode::parse(R"(<root>
      <App><AppTitle> Steam </AppTitle><ID>881448767</ID></App>
      <App><ID>2</ID></App>
      <App><AppTitle>Desktop</AppTitle><ID>1</ID></App></root>)");
  ASSERT_TRUE(root);
  // The entry without a title is skipped, and ids stay strings. Steam comes first because it is
  // written first, not because of its id.
  EXPECT_EQ(HostApp::list(*root), (std::vector<HostApp>{{"881448767", "Steam"}, {"1", "Desktop"}}));
}

}  // namespace
}  // namespace quarro::app
