// The account endpoints: signed-in devices, signing out everywhere, deleting the account, and the avatar
// upload.
#pragma once

#include <string>
#include <vector>

#include "account/AvatarUploadTarget.hpp"
#include "account/DeviceSession.hpp"
#include "orchestrator/OrchestratorClient.hpp"

namespace quarro::app::account_api {

template <class T>
using Async = OrchestratorClient::Async<T>;
template <class T>
using Result = OrchestratorClient::Result<T>;
using Done = OrchestratorClient::Done;

Async<Result<std::vector<DeviceSession>>> sessions(const OrchestratorClient& client);
Async<Done> revokeSession(const OrchestratorClient& client, std::string id);
Async<Done> signOutAll(const OrchestratorClient& client);
Async<Done> deleteAccount(const OrchestratorClient& client);
Async<Result<AvatarUploadTarget>> avatarUploadUrl(const OrchestratorClient& client, std::string contentType);
// Uploads to the storage link with only a "Content-Type" header; the link must be https.
Async<Done> putAvatarBytes(UrlSession session, std::string bytes, std::string uploadUrl,
                           std::string contentType);

}  // namespace quarro::app::account_api
