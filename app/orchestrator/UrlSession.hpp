// The process-wide HTTP session the orchestrator requests go through, as a function a test can replace.
#pragma once

#include <functional>

#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/net/Http.hpp"

namespace quarro::app {

using UrlSession =
    std::function<platform::dispatch::Async<platform::net::HttpResult>(platform::net::HttpRequest)>;

// Sends through one HTTP client on the main executor, shared by the whole process.
UrlSession sharedUrlSession();
// Sends through the given client, which must outlive every request.
UrlSession urlSession(platform::net::HttpClient& client);

}  // namespace quarro::app
