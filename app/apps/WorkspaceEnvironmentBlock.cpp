/*
 * Turns the environment model's load state into a single view and starts the load when that view
 * appears. appear() names the workspace, loads the model and only then fills the catalogue state,
 * so the section can be on screen before the machine sizes are known. A failed load offers Retry,
 * which goes through the same model.
 */
#include "apps/WorkspaceEnvironmentBlock.hpp"

#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/Task.hpp"

#include "apps/EnvironmentSection.hpp"
#include "apps/WorkspaceApplicationsBlock.hpp"
#include "design/Palette.hpp"
#include "design/TypeScale.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "workspaces/ErrorState.hpp"

namespace quarro::app {

using namespace platform::ui;

namespace {

// The model first, then the catalogue of machine sizes for the attach sheet.
platform::dispatch::Async<void> appear(EnvironmentViewModel* model, std::shared_ptr<SignedInSession> auth,
                                       std::optional<std::string> workspace,
                                       Binding<std::optional<Catalog>> catalog) {
  model->show(std::move(workspace));
  co_await model->load(auth);
  // Runs whatever the outcome of the load, which is not checked; until it is done the section gets
  // an empty catalogue.
  catalog.set(co_await model->sizeCatalog(auth));
}

}  // namespace

View WorkspaceEnvironmentBlock::body() const {
  return Component(
      [b = *this](BuildContext& ctx) -> View {
        auto& p = palette(ctx.environment());
        auto catalog = ctx.state(std::optional<Catalog>());
        auto* model = b.model;
        auto executor = b.main->executor();
        const auto& state = model->state.get();
        View shown;
        // The order decides: a load under way wins over the rest, and an empty list is told apart
        // from a list without this workspace. In that last case no branch applies and the view
        // stays empty.
        if (state.isNotLoaded() || state.isLoading()) {
          shown = ProgressView().tint(p.primary).fill();
        } else if (state.value() && state.value()->empty()) {
          shown = Text("An environment belongs to a workspace, and you have none yet.")
                      .font(TypeScale::body())
                      .foregroundColor(p.muted);
        } else if (auto* error = state.error()) {
          // Retry runs on its own: leaving the page does not stop it.
          shown = ErrorState{*error, "Retry", [model, executor, auth = b.auth] {
                               // Repeats the model's load only; the catalogue is not read again.
                               platform::dispatch::spawn(executor, model->lifetime(), model->load(auth));
                             }};
        } else if (auto entry = b.workspaceId ? WorkspaceApplicationsBlock::entryOf(*model, *b.workspaceId)
                                              : model->entry(std::nullopt)) {
          // The entry's id becomes the section's identity, so another workspace's entry gets a
          // section of its own.
          shown = EnvironmentSection{*entry, model, catalog.get(), b.confirmingSave, b.attachSheets, b.main}
                      .body()
                      .id(entry->id);
        }
        auto task = [model, auth = b.auth, id = b.workspaceId, catalog] {
          return appear(model, auth, id, catalog);
        };
        return VStack(16, HAlign::leading, std::vector<View>{shown})
            .fillWidth(Alignment::topLeading())
            .task("environment", task, TaskPriority::userInitiated)
            .onDisappear([model] { model->stopPolling(); });
      },
      "WorkspaceEnvironmentBlock");
}

}  // namespace quarro::app
