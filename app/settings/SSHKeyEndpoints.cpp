// The SSH key endpoints of the account.
#include "settings/SSHKeyEndpoints.hpp"

#include "billing/SpendCapRefusals.hpp"
#include "orchestrator/ClientSupport.hpp"
#include "orchestrator/Refusals.hpp"

namespace quarro::app::ssh_key_api {
namespace {

using namespace client_support;

// The wrapper object around the list in the reply. A reply that lacks "keys" decodes to an empty
// list instead of an error.
struct KeysEnvelope {
  std::vector<SSHKey> keys;
  static auto fields() {
    return std::tuple{json::defaulted("keys", &KeysEnvelope::keys, std::vector<SSHKey>{})};
  }
};

}  // namespace

// There are two ways to fail: the request itself, or a body that does not decode. Each hands its
// error on unchanged, so an empty list comes only from a reply that was read.
auto sshKeys(const OrchestratorClient& client) -> Async<Result<std::vector<SSHKey>>> {
  auto body = co_await client.request(reading("/v1/account/ssh-keys"), refusals::read());
  if (!body) co_return std::unexpected(std::move(body.error()));
  auto envelope = decoded<KeysEnvelope>(*body);
  if (!envelope) co_return std::unexpected(std::move(envelope.error()));
  co_return std::move(envelope->keys);
}

// The texts are taken by value, so they live in the coroutine until the reply is there.
auto addSshKey(const OrchestratorClient& client, std::string label, std::string publicKey) -> Async<Done> {
  co_return dropped(
      co_await client.request(makeRequest("POST", "/v1/account/ssh-keys", contentTypeThenAccept(),
                                          object("label", label, "public_key", publicKey)),
                              refusals::messages()));
}

// The id becomes part of the path, so it goes through `segment` first.
auto deleteSshKey(const OrchestratorClient& client, std::string id) -> Async<Done> {
  co_return dropped(co_await client.request(makeRequest("DELETE", "/v1/account/ssh-keys/" + segment(id)),
                                            refusals::spendCapOrStatus()));
}

}  // namespace quarro::app::ssh_key_api
