// Cancellation checks for coroutines, read from the coroutine's Asio cancellation state.
#include "quarro/platform/dispatch/Async.hpp"

#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>

namespace quarro::platform::dispatch {

namespace asio = boost::asio;

// Partial and total cancellation count as well as terminal, since any bit set differs from none.
bool isCancelled(const asio::cancellation_state& state) noexcept {
  return state.cancelled() != asio::cancellation_type::none;
}

Async<void> checkCancellation() {
  auto state = co_await cancellationState;
  // The same error an aborted Asio wait reports, so isCancellation() recognises both.
  if (isCancelled(state)) throw boost::system::system_error(asio::error::operation_aborted);
}

bool isCancellation(const std::exception_ptr& error) noexcept {
  // Rethrowing a null pointer is undefined behaviour.
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const boost::system::system_error& e) {
    // The code decides, not the type: a system_error holding connection_reset gives false.
    return e.code() == asio::error::operation_aborted;
  } catch (...) {
    // Other exceptions must stop here, as one leaving a noexcept function ends the process.
    return false;
  }
}

}  // namespace quarro::platform::dispatch
