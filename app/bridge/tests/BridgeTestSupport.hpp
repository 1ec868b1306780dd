// Helpers of the facade's tests: domain configurations for the fake feed and for Apache.
#pragma once

#include <gtest/gtest.h>

#include "FilesDomainConfig.hpp"
#include "quarro/testing/ApacheDavServer.hpp"
#include "quarro/testing/FakeChangeFeedServer.hpp"

namespace quarro::bridge::test {

inline FilesDomainConfig configFor(const quarro::testing::ApacheDavServer& apache) {
  return {"127.0.0.1",
          apache.port(),
          "Workspace",
          apache.serverIdentity().certDer,
          apache.clientIdentity().certPem,
          apache.clientIdentity().keyPem};
}

inline FilesDomainConfig configFor(const quarro::testing::FakeChangeFeedServer& fake) {
  return {"127.0.0.1", fake.port(), "Workspace", fake.identity().certDer, {}, {}};
}

#define QUARRO_START_APACHE(server)                                        \
  do {                                                                     \
    if (!quarro::testing::ApacheDavServer::available()) {                  \
      GTEST_SKIP() << "apache2 with mod_dav and mod_ssl is not installed"; \
    }                                                                      \
    auto started = (server).start();                                       \
    ASSERT_TRUE(started.has_value()) << started.error();                   \
  } while (false)

}  // namespace quarro::bridge::test
