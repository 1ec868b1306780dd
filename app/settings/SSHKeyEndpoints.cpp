// The SSH key endpoints of the account.
// g++ 12 warns wrongly about the frames of Asio coroutines at -O2.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "settings/SSHKeyEndpoints.hpp"

#include "orchestrator/ClientSupport.hpp"

namespace quarro::app::ssh_key_api {
namespace {

using namespace client_support;

struct KeysEnvelope {
  std::vector<SSHKey> keys;
  static auto fields() {
    return std::tuple{json::defaulted("keys", &KeysEnvelope::keys, std::vector<SSHKey>{})};
  }
};

}  // namespace

auto sshKeys(const OrchestratorClient& client) -> Async<Result<std::vector<SSHKey>>> {
  auto body = co_await client.get("/v1/account/ssh-keys");
  if (!body) co_return std::unexpected(std::move(body.error()));
  auto envelope = decoded<KeysEnvelope>(*body);
  if (!envelope) co_return std::unexpected(std::move(envelope.error()));
  co_return std::move(envelope->keys);
}

auto addSshKey(const OrchestratorClient& client, std::string label, std::string publicKey) -> Async<Done> {
  auto r = co_await client.perform(makeRequest("POST", "/v1/account/ssh-keys", contentTypeThenAccept(),
                                               object("label", label, "public_key", publicKey)));
  if (!r) co_return std::unexpected(std::move(r.error()));
  if (r->status == 401) co_return unauthorized();
  if (success(r->status)) co_return Done{};
  if (auto e = OrchestratorClient::refusal(r->body)) co_return fail(std::move(*e));
  co_return badStatus(r->status);
}

auto deleteSshKey(const OrchestratorClient& client, std::string id) -> Async<Done> {
  return client.send("DELETE", "/v1/account/ssh-keys/" + segment(id));
}

}  // namespace quarro::app::ssh_key_api
