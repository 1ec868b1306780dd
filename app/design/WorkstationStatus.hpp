// The status a workspace or machine shows; records use it without the view layer.
#pragma once

namespace quarro::app {

// Every status the application does not know shows as provisioning.
enum class WorkstationStatus { running, paused, provisioning, pendingPayment, noCapacity };

}  // namespace quarro::app
