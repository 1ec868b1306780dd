// Starts Apache's mod_dav for one test, or skips the test where Apache is not installed.
#pragma once

#include <gtest/gtest.h>

#include "quarro/testing/ApacheDavServer.hpp"

#define QUARRO_START_APACHE(server)                                        \
  do {                                                                     \
    if (!quarro::testing::ApacheDavServer::available()) {                  \
      GTEST_SKIP() << "apache2 with mod_dav and mod_ssl is not installed"; \
    }                                                                      \
    auto started = (server).start();                                       \
    ASSERT_TRUE(started.has_value()) << started.error();                   \
  } while (false)
