// Web applications of running machines opened in the browser through the command-line tool's `open`
// command: one child per application and machine, its progress lines followed into the tunnel list the
// machine card shows, one usage event per launch, and every child ended at sign-out and at quit.
// Main thread only; the children's readers hand their lines and ends to the main thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarro/platform/defaults/DefaultsStore.hpp"
#include "quarro/platform/desktop/BundledTool.hpp"
#include "quarro/platform/dispatch/Lifetime.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/process/ExitStatus.hpp"
#include "quarro/platform/process/WatchedProcess.hpp"
#include "quarro/platform/ui/DesktopOpener.hpp"
#include "quarro/platform/ui/ObservableObject.hpp"
#include "quarro/platform/ui/Published.hpp"

#include "apps/AppTunnel.hpp"
#include "apps/TunnelOutput.hpp"
#include "auth/Analytics.hpp"
#include "auth/AnalyticsEvent.hpp"
#include "models/ServiceRef.hpp"
#include "orchestrator/AnalyticsIdentity.hpp"

namespace quarro::app {

class AppTunnels : public platform::ui::ObservableObject {
 public:
  struct Services {
    ServiceRef<platform::dispatch::MainExecutor> main = platform::dispatch::MainExecutor::shared();
    // The bundled `quarro`.
    std::function<std::optional<std::filesystem::path>()> tool = [] {
      return platform::desktop::bundledTool();
    };
    // The app's environment for the tool, telemetry as set.
    std::function<std::map<std::string, std::string>()> environment = [] {
      return AnalyticsIdentity::cliEnvironment(
          AnalyticsIdentity::isEnabled(platform::defaults::DefaultsStore::standard()));
    };
    // The desktop's browser.
    std::function<bool(const std::string&)> openUrl = [](const std::string& url) {
      return platform::ui::systemDesktopOpener()->openURL(url);
    };
    std::function<void(std::string, AnalyticsEvent::Params)> track = [](std::string name,
                                                                        AnalyticsEvent::Params params) {
      Analytics::shared().track(std::move(name), std::move(params));
    };
  };

  AppTunnels();
  explicit AppTunnels(Services services);
  ~AppTunnels() override;

  static AppTunnels& shared();

  // Tunnel key ("workspace/machine") → that machine's tunnels, in the order they were first opened.
  platform::ui::Published<std::map<std::string, std::vector<AppTunnel>>> tunnels{*this};

  void open(const WorkstationApp& app, const std::string& workspace, const std::string& machine);
  void close(const std::string& app, const std::string& workspace, const std::string& machine);
  void closeAll();
  std::vector<AppTunnel> tunnelsOf(const std::string& workspace, const std::string& machine) const;

  // Children that run right now.
  std::size_t runningChildren() const { return processes_.size(); }

  // host:port of a URL ("localhost" when it names no host).
  static std::string address(const std::string& url);
  // Only plain HTTP to this computer is opened: the tool's own tunnel end.
  static bool isLocalTunnelUrl(const std::string& url);

 private:
  struct Key {
    std::string machine;  // the tunnel key
    std::string app;
    auto operator<=>(const Key&) const = default;
  };
  struct Attempt {
    std::string workspace;
    std::string machine;
    bool installed = false;
    bool reported = false;
  };
  struct Child {
    std::uint64_t generation = 0;
    std::unique_ptr<platform::process::WatchedProcess> process;
  };

  const AppTunnel* tunnel(const std::string& app, const std::string& key) const;
  void set(AppTunnel entry, const std::string& key);
  void removeEntry(const std::string& app, const std::string& key);
  void stop(const Key& key);
  void apply(const TunnelEvent& event, const WorkstationApp& app, const std::string& key);
  void finished(const Key& key, platform::process::ExitStatus status, const std::string& stderrText);
  void report(const Key& key, bool ok);
  bool isCurrent(const Key& key, std::uint64_t generation) const;

  Services services_;
  std::map<Key, Child> processes_;
  std::map<Key, Attempt> attempts_;
  std::uint64_t nextGeneration_ = 1;
  platform::dispatch::Lifetime life_;
};

}  // namespace quarro::app
