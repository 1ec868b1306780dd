/*
 * Plays both sides of an avatar upload: a route on the orchestrator hands out an upload link and a
 * public link, and a separate TLS server takes the upload and serves the picture. A number shared
 * by the two links ties them together, so bytes put to "/upload/1" are read at "/avatars/1". Both
 * servers' handlers and the test's methods work on one State under its mutex. The storage server
 * needs start() before its links can be used.
 */
#include "quarro/testing/FakeAvatarStorage.hpp"

#include <map>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

namespace quarro::testing {
namespace {

const Headers jsonType = {{"Content-Type", "application/json"}};

Reply json(int status, const nlohmann::json& body) {
  return Reply{status, jsonType, body.dump()};
}

}  // namespace

struct FakeAvatarStorage::State {
  mutable std::mutex mutex;
  std::vector<std::string> types;
  std::vector<Stored> stored;
  std::map<std::string, std::string> published;  // by the name after "/avatars/"
  int writes = 0;
  int reads = 0;
  int links = 0;
  std::pair<int, int> linkRefusal{0, 0}, writeRefusal{0, 0};  // status, times
  std::string linkBase;                                       // empty: the storage's own

  // Uses up one scripted refusal, if there is one; the caller holds the mutex. Zero times means
  // none, and a negative count refuses without end.
  static std::optional<int> take(std::pair<int, int>& refusal) {
    if (refusal.second == 0) return std::nullopt;
    --refusal.second;
    return refusal.first;
  }
};

FakeAvatarStorage::FakeAvatarStorage(FakeOrchestrator& fake, Options options)
    : state_(std::make_shared<State>()),
      storage_(std::make_unique<FakeHttpServer>(
          FakeHttpServer::Options{.tls = true, .certificates = std::move(options.certificates)})) {
  auto state = state_;
  auto* storage = storage_.get();
  // The handler keeps a bare pointer to the storage server, so this object must live as long as
  // the route can be called. The base URL is asked for per request because the server has not been
  // started at this point.
  fake.route("POST", "/v1/account/avatar-upload-url", [state, storage, &fake](const RecordedRequest& r) {
    if (!fake.acceptsToken(r)) return json(401, {{"error", "unauthorized"}});
    auto body = nlohmann::json::parse(r.body, nullptr, false);
    if (!body.is_object() || !body.contains("content_type") || !body["content_type"].is_string())
      return json(400, {{"error", "content_type is required"}});
    std::lock_guard lock(state->mutex);
    // Recorded before the refusal check, so requestedTypes() includes refused requests. They take
    // no link number, though: after one refusal the first link is still 1.
    state->types.push_back(body["content_type"].get<std::string>());
    if (auto status = State::take(state->linkRefusal)) return json(*status, {{"error", "refused"}});
    auto n = std::to_string(++state->links);
    auto base = state->linkBase.empty() ? storage->baseUrl() : state->linkBase;
    // Only the upload link follows handOutLinksTo; the public link keeps pointing at this storage.
    return json(200, {{"put_url", base + "/upload/" + n + "?signature=sig-" + n},
                      {"public_url", storage->baseUrl() + "/avatars/" + n}});
  });
  storage_->route("PUT", "/upload/*", [state](const RecordedRequest& r) {
    std::lock_guard lock(state->mutex);
    // Counts refused uploads too, while stored() lists only accepted ones.
    ++state->writes;
    if (auto status = State::take(state->writeRefusal)) return Reply{.status = *status};
    state->stored.push_back({r.path, r.header("Content-Type").value_or(""), r.body});
    // A second upload to the same path replaces the published bytes but adds another entry to the
    // stored list.
    state->published[r.path.substr(r.path.rfind('/') + 1)] = r.body;
    return Reply{.status = 200};
  });
  storage_->route("GET", "/avatars/*", [state](const RecordedRequest& r) {
    std::lock_guard lock(state->mutex);
    // Reads that end in 404 count as well.
    ++state->reads;
    auto it = state->published.find(r.path.substr(std::string_view("/avatars/").size()));
    if (it == state->published.end()) return Reply{.status = 404};
    return Reply{200, {}, it->second};
  });
}

FakeAvatarStorage::~FakeAvatarStorage() = default;

void FakeAvatarStorage::start() {
  storage_->start();
}

std::string FakeAvatarStorage::storageUrl() const {
  return storage_->baseUrl();
}

std::vector<std::string> FakeAvatarStorage::requestedTypes() const {
  std::lock_guard lock(state_->mutex);
  return state_->types;
}

std::vector<FakeAvatarStorage::Stored> FakeAvatarStorage::stored() const {
  std::lock_guard lock(state_->mutex);
  return state_->stored;
}

int FakeAvatarStorage::writes() const {
  std::lock_guard lock(state_->mutex);
  return state_->writes;
}

int FakeAvatarStorage::reads() const {
  std::lock_guard lock(state_->mutex);
  return state_->reads;
}

void FakeAvatarStorage::place(const std::string& name, std::string bytes) {
  std::lock_guard lock(state_->mutex);
  // Publishes without an upload, so writes() and stored() do not change.
  state_->published[name] = std::move(bytes);
}

void FakeAvatarStorage::refuseLink(int status, int times) {
  std::lock_guard lock(state_->mutex);
  // Replaces the earlier script, including any uses it had left.
  state_->linkRefusal = {status, times};
}

void FakeAvatarStorage::refuseWrite(int status, int times) {
  std::lock_guard lock(state_->mutex);
  state_->writeRefusal = {status, times};
}

void FakeAvatarStorage::handOutLinksTo(std::string baseUrl) {
  std::lock_guard lock(state_->mutex);
  state_->linkBase = std::move(baseUrl);
}

}  // namespace quarro::testing
