// Helpers of the facade's tests: domain configurations for the fake feed and for Apache.
#pragma once

#include <gtest/gtest.h>

#include "FilesDomainConfig.hpp"
#include "quarro/testing/ApacheDavServer.hpp"
#include "quarro/testing/FakeChangeFeedServer.hpp"
#include "quarro/testing/StartApache.hpp"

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

}  // namespace quarro::bridge::test
