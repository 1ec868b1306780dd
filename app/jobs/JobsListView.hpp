// The jobs given, in the order given, as a card of one-line rows (command, machine, state, run time, stop),
// with the note on where output goes below. Only the stop control asks the service for anything.
#pragma once

#include <string>
#include <vector>

#include "jobs/Job.hpp"
#include "jobs/JobsSource.hpp"
#include "models/ServiceRef.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct JobsListView {
  static constexpr const char* emptyText =
      "Nothing has run here yet. `quarro run` submits a command to a machine.";
  static constexpr const char* footerText =
      "A job's output is written on the machine that ran it. Read it there — `quarro job logs <id>`, or over "
      "SSH from ~/.quarro/jobs/. Stopping a job leaves its machine running. We email you when a job over two "
      "minutes ends, whether it worked or not. Change that in Settings.";

  std::vector<Job> jobs;
  std::string workspaceId;
  JobsSource* model = nullptr;
  ServiceRef<platform::dispatch::MainExecutor> main = platform::dispatch::MainExecutor::shared();

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

// The app's own text with its inline Markdown drawn (code spans in the code style); the text as written when
// it cannot be read.
platform::ui::View markdownText(const std::string& source);

}  // namespace quarro::app
