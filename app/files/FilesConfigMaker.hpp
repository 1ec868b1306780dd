// Derives a running workspace's domain configuration: its host from the workspace's details, the files port
// from the host's server information (pairing this computer with the host when it does not know it yet), and
// this computer's identity with the host certificate stored at pairing. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "quarro/platform/dispatch/Async.hpp"

#include "FilesDomainConfig.hpp"
#include "models/PairingTarget.hpp"
#include "orchestrator/SignedInSession.hpp"
#include "streaming/host/HostIdentity.hpp"
#include "streaming/host/HostSessionServices.hpp"
#include "streaming/host/HostStore.hpp"
#include "workspaces/WorkstationCardData.hpp"

namespace quarro::app {

class FilesConfigMaker {
 public:
  template <class T>
  using Async = platform::dispatch::Async<T>;
  using Session = std::shared_ptr<SignedInSession>;
  // The workspace's pairing target (workspaceStreamTarget); an empty address when unknown.
  using MakeTarget =
      std::function<Async<PairingTarget>(std::string id, std::optional<std::string> region, Session)>;

  FilesConfigMaker(MakeTarget target, HostSessionServices services)
      : target_(std::move(target)), env_(std::move(services)) {}

  // Nothing when any piece is missing. A host that refused pairing is not asked to pair again by this maker.
  Async<std::optional<bridge::FilesDomainConfig>> make(WorkstationCardData card, Session auth);

  struct Exported {
    std::string certificatePEM;
    std::string keyPEM;  // PKCS#1
    std::vector<std::uint8_t> pinnedServerCertDER;
  };
  // This computer's identity as PEM texts and the certificate stored for the host; nothing without either.
  static std::optional<Exported> exportIdentity(const HostIdentity* identity, const HostStore& store,
                                                const std::string& address);
  // The card's name, or "Workspace" when it has none.
  static std::string displayName(const WorkstationCardData& card);

 private:
  MakeTarget target_;
  HostSessionServices env_;
  std::set<std::string> refused_;
};

}  // namespace quarro::app
