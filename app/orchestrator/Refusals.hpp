// The refusal readers and sets of the transport itself: the server's message, the no-organization notice
// and bare statuses, and `record<Owner>`, which carries a feature's own refusal record. A feature names the
// sets of its refusals beside its endpoints.
#pragma once

#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "orchestrator/OrchestratorClient.hpp"

namespace quarro::app::refusals {

using Reader = OrchestratorClient::RefusalReader;
using Set = OrchestratorClient::Refusals;

// A failed answer's non-empty "error" as the server's message, after the no-organization notice.
Reader message();
// The no-organization notice of a failed answer; it reads nothing.
Reader noOrganizationNotice();
// A failed answer's non-empty "error" as the server's message, without the notice.
Reader serverMessage();
// These statuses stay bare statuses, whatever the readers after it would make of them.
Reader bare(std::set<int> statuses);
// Any answer but a 200 is its bare status.
Reader okOnly();

// The record `Owner::refusal(status, body)` reads, carried as that record
// (`ClientError::refusal<R>()` finds it again).
template <class Owner>
Reader record() {
  return [](int status, std::string_view body) -> std::optional<ClientError> {
    if (auto r = Owner::refusal(status, body)) return ClientError(OrchestratorError::refused(std::move(*r)));
    return std::nullopt;
  };
}

// The body of a 2xx, else the status.
Set none();
// The body of a 2xx, else the server's message or the status.
Set messages();
// A read: the body of a 200, else the status, with the no-organization notice.
Set read();

}  // namespace quarro::app::refusals
