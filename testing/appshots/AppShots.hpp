// What the page registrations of quarro_appshots share: the fakes a page's view models talk to, the
// scripted account, and the registry of named pages.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/VirtualClock.hpp"
#include "quarro/platform/net/Http.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"
#include "quarro/testing/FakeOrchestrator.hpp"

#include "orchestrator/OrchestratorClient.hpp"

namespace quarro::testing::appshots {

namespace ui = platform::ui;

// The signed-in user every page is shown for. The fake orchestrator refuses any other token.
struct ShotAccount {
  std::string token = "appshots-token";
  std::string userId = "user-ada";
  std::string name = "Ada Lovelace";
  std::string email = "ada@example.com";
  std::string orgId = "org-analytical";
  std::string orgName = "Analytical Engines";
};

// The fakes, started before any page registers; a registration seeds them with its demo data.
struct ShotFakes {
  ShotAccount account;
  FakeOrchestrator orchestrator;

  // Adds a fake a page needs beside the orchestrator (its routes on it, a user pool of its own). It lives as
  // long as these fakes, so its threads end with them and not after the process's exit handlers.
  template <class T, class... Args>
  T& add(Args&&... args) {
    auto made = std::make_shared<T>(std::forward<Args>(args)...);
    parts_.emplace_back(typeid(T), made);
    return *made;
  }
  // The first fake of type T added, or null.
  template <class T>
  T* find() const {
    for (const auto& [type, part] : parts_)
      if (type == typeid(T)) return static_cast<T*>(part.get());
    return nullptr;
  }

 private:
  // After the orchestrator, so they go first.
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> parts_;
};

// Starts the fakes with the account in them: the orchestrator takes only the account's token and lists its
// one organization (the user owns it) at GET /v1/orgs.
void startFakes(ShotFakes& fakes);

// What a page builds its view (and its view models) against while it is rendered.
class ShotContext {
 public:
  ShotContext(ShotFakes& fakes, platform::dispatch::MainExecutor& main,
              platform::dispatch::VirtualClock& clock);
  ~ShotContext();

  ShotFakes& fakes;
  const ShotAccount& account() const { return fakes.account; }
  platform::dispatch::MainExecutor& main;
  platform::dispatch::VirtualClock& clock;
  // A client of the fake orchestrator, signed in as the account, sending on the main executor.
  app::OrchestratorClient client() const;

 private:
  std::unique_ptr<platform::net::HttpClient> http_;
};

struct ShotPage {
  // How tall the picture is: the window's 800 points, or as tall as the page's content (for pages longer
  // than a window, such as the components page), always 1280 points wide.
  enum class Height { window, content };

  std::string name;     // lower-case words joined by "-", e.g. "workspaces-list"
  std::string summary;  // one line for --help
  // Makes the page's view models against the context and answers the page's root view, which the host
  // calls on every rebuild (capture the view models in it).
  std::function<std::function<ui::View()>(ShotContext&)> open;
  Height height = Height::window;
  // Runs once the page has settled: tap to open a sheet, type into a field, move virtual time.
  // The host settles again (network included) afterwards.
  std::function<void(ShotContext&, ui::HeadlessHost&)> prepare;
};

class ShotRegistry {
 public:
  void add(ShotPage page);
  const std::vector<ShotPage>& pages() const { return pages_; }
  const ShotPage* find(const std::string& name) const;

 private:
  std::vector<ShotPage> pages_;
};

// Every page of every feature, in the order of the list in AppShotFeatures.hpp.
void addAllShots(ShotRegistry& shots, ShotFakes& fakes);

// Renders `page` at 1280 points wide in `appearance` into a PNG at `path`.
std::expected<void, std::string> renderShot(const ShotPage& page, ShotFakes& fakes, ui::Appearance appearance,
                                            const std::string& path);

}  // namespace quarro::testing::appshots
