// The transport's own refusal readers and sets.
#include "orchestrator/Refusals.hpp"

#include "orchestrator/ClientSupport.hpp"

namespace quarro::app::refusals {

using client_support::success;

// Letting a success through matters because request consults readers before it returns a 2xx body;
// without the test, a good answer containing an "error" text would be refused.
Reader message() {
  return [](int status, std::string_view body) -> std::optional<ClientError> {
    if (success(status)) return std::nullopt;
    if (auto e = OrchestratorClient::refusal(body)) return ClientError(std::move(*e));
    return std::nullopt;
  };
}

// It returns nothing even after posting, so the readers after it, or the plain status, still
// decide the outcome.
Reader noOrganizationNotice() {
  return [](int status, std::string_view body) -> std::optional<ClientError> {
    if (!success(status)) OrchestratorClient::noteNoOrganization(body);
    return std::nullopt;
  };
}

Reader serverMessage() {
  return [](int status, std::string_view body) -> std::optional<ClientError> {
    if (success(status)) return std::nullopt;
    auto refused = OrchestratorClient::v3Refusal(body);
    if (refused && !refused->message.empty())
      return ClientError(OrchestratorError::rejected(refused->message));
    return std::nullopt;
  };
}

// Position matters because the first refusal wins: bare({404}) placed before message() keeps a 404
// a status even when its body has an error text.
Reader bare(std::set<int> statuses) {
  return [statuses = std::move(statuses)](int status, std::string_view) -> std::optional<ClientError> {
    if (statuses.contains(status)) return ClientError(OrchestratorError::badStatus(status));
    return std::nullopt;
  };
}

Reader okOnly() {
  return [](int status, std::string_view) -> std::optional<ClientError> {
    if (status != 200) return ClientError(OrchestratorError::badStatus(status));
    return std::nullopt;
  };
}

Set none() {
  return {};
}

Set messages() {
  return {message()};
}

// The notice must come first, since okOnly refuses every status but 200 and request stops there.
Set read() {
  return {noOrganizationNotice(), okOnly()};
}

}  // namespace quarro::app::refusals
