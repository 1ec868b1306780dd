// Starts one kind of WebDAV server for one test, or skips the test where that server is not installed.
#pragma once

#include <gtest/gtest.h>

#include "quarro/testing/DavServer.hpp"

// `server` is a std::unique_ptr<quarro::testing::DavServer> that holds the started server afterwards.
#define QUARRO_START_DAV_SERVER(server, kind, ...)                                                        \
  do {                                                                                                    \
    if (!quarro::testing::davServerAvailable(kind)) {                                                     \
      GTEST_SKIP() << quarro::testing::davServerName(kind) << " with its WebDAV module is not installed"; \
    }                                                                                                     \
    (server) = quarro::testing::makeDavServer(kind __VA_OPT__(, ) __VA_ARGS__);                           \
    auto started = (server)->start();                                                                     \
    ASSERT_TRUE(started.has_value()) << started.error();                                                  \
  } while (false)
