// Stands in for the user's browser on the sign-in page: loads the page (trusting the tests' CA), and hands
// the app-scheme address the page redirects to over to the running app, as the desktop's scheme handler
// would. Usage: quarro_fake_browser <ca.pem> <hand-off socket> <url>
#include <cstdio>
#include <string>
#include <string_view>

#include "quarro/platform/net/Http.hpp"
#include "quarro/platform/ui/UrlSchemeHandoff.hpp"

int main(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::fputs(
        "usage: quarro_fake_browser <ca.pem> <hand-off socket> <url>\n"
        "Loads the sign-in page at <url> trusting <ca.pem>, and hands the app-scheme address it redirects "
        "to\n"
        "to the app listening on <hand-off socket>, as a browser and the desktop would.\n",
        stdout);
    return 0;
  }
  if (argc != 4) {
    std::fputs("usage: quarro_fake_browser <ca.pem> <hand-off socket> <url>\n", stderr);
    return 2;
  }
  quarro::platform::net::HttpRequest request;
  request.url = argv[3];
  request.timeout = std::chrono::seconds(10);
  auto reply = quarro::platform::net::sendBlocking(std::move(request), {.extraCaFile = argv[1]});
  if (!reply) {
    std::fprintf(stderr, "fake browser: %s\n", reply.error().message.c_str());
    return 1;
  }
  auto location = reply->header("Location");
  if (reply->status / 100 != 3 || !location) {
    std::fprintf(stderr, "fake browser: the page answered %d without a redirect\n", reply->status);
    return 1;
  }
  if (!quarro::platform::ui::UrlSchemeHandoff::sendToRunningInstance(*location, argv[2])) {
    std::fputs("fake browser: no app took the callback\n", stderr);
    return 1;
  }
  return 0;
}
