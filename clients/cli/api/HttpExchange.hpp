// One HTTP exchange bound to the run's context: it ends at the deadline or at once on cancellation.
#pragma once

#include "quarro/platform/net/Http.hpp"

#include "support/Context.hpp"

namespace quarro::cli {

// Sends the request with the context's time left as its limit. A transport failure becomes an error
// "METHOD URL: reason" that wraps the cancellation or the deadline when one of them ended it.
Result<platform::net::HttpResponse> httpSend(const Context& ctx, platform::net::HttpRequest request);

}  // namespace quarro::cli
