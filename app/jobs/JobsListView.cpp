/*
 * Draws the jobs of a workspace as a card of rows, or a sentence when there are none, with a
 * footer in both cases. Each row takes its texts from Job and its colour from the status.
 * Unfinished jobs get a Stop button, which starts the model's cancel on the main executor and is
 * disabled while that job is being cancelled.
 */
#include "jobs/JobsListView.hpp"

#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/Task.hpp"

#include "design/Palette.hpp"
#include "design/TypeScale.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/Markdown.hpp"

namespace quarro::app {

using namespace platform::ui;

// Source that can't be parsed as inline Markdown is shown as plain text, so nothing is lost.
View markdownText(const std::string& source) {
  auto runs = parseInlineMarkdown(source);
  return runs ? Text(std::move(*runs)) : Text(source);
}

namespace {

Color tone(const Job& job, const Palette& p) {
  auto status = job.statusValue();
  // An unknown status gets the colour of a queued job, in line with its "Queued" label.
  if (!status) return p.infoText;
  switch (*status) {
    case JobStatus::succeeded:
      return p.success;
    case JobStatus::failed:
      return p.error;
    case JobStatus::canceled:
      return p.muted;
    default:
      return p.infoText;
  }
}

View row(const Job& job, const JobsListView& list, const Palette& p) {
  auto status = job.statusValue().value_or(JobStatus::queued);
  // Invisible, but as wide as the Stop button, so the columns of finished and unfinished jobs line
  // up.
  View stop = Rectangle().fill(Color::clear()).frame(32, 1);
  // An unknown status was read as queued above, so such a job can still be stopped.
  if (!isFinished(status)) {
    const bool stopping = list.model->cancellingJobs().contains(job.id);
    // The pointer and the executor are taken out here, and the handler copies the id and the job,
    // because a click comes long after the references passed to this function have ended.
    auto* model = list.model;
    auto executor = list.main->executor();
    stop = Button(
               [model, executor, workspace = list.workspaceId, job] {
                 platform::dispatch::spawn(executor, model->lifetime(), model->cancel(workspace, job));
               },
               Text("Stop").font(TypeScale::callout()).foregroundColor(p.muted))
               .disabled(stopping)
               .frame(32, std::nullopt, Alignment::trailing());
  }
  return HStack(12, VAlign::center,
                Text(job.command)
                    .font(TypeScale::callout().monospaced())
                    .foregroundColor(p.content)
                    .lineLimit(1)
                    .truncationMode(Truncation::tail)
                    .fillWidth(Alignment::leading())
                    .help(job.command),
                Text(job.machineName)
                    .font(TypeScale::callout())
                    .foregroundColor(p.muted)
                    .lineLimit(1)
                    .frame(90, std::nullopt, Alignment::leading()),
                Text(job.stateLabel())
                    .font(TypeScale::callout())
                    .foregroundColor(tone(job, p))
                    .lineLimit(1)
                    .frame(190, std::nullopt, Alignment::leading()),
                Text(job.ranFor())
                    .font(TypeScale::callout())
                    .foregroundColor(p.muted)
                    .frame(60, std::nullopt, Alignment::trailing()),
                stop)
      .padding(EdgeInsets{10, 14, 10, 14});
}

}  // namespace

View JobsListView::body() const {
  // Captures a copy of the view, so the reader doesn't depend on this object still existing when
  // it runs.
  return EnvironmentReader([list = *this](const Environment& env) {
    auto& p = palette(env);
    std::vector<View> parts;
    if (list.jobs.empty()) {
      parts.push_back(markdownText(emptyText).font(TypeScale::callout()).foregroundColor(p.muted));
    } else {
      std::vector<View> rows;
      for (std::size_t i = 0; i < list.jobs.size(); ++i) {
        // Dividers go between rows only: three jobs give five entries.
        if (i > 0) rows.push_back(Divider().foregroundColor(p.base300));
        // The job's id, not its position, identifies the row, so a new job at the top doesn't pass
        // its row's identity to another job.
        rows.push_back(row(list.jobs[i], list, p).id(list.jobs[i].id));
      }
      parts.push_back(VStack(0, HAlign::leading, std::move(rows))
                          .background(p.base200)
                          .clipShape(RoundedRectangle(RadiusScale::card))
                          .border(p.base300, 1, RoundedRectangle(RadiusScale::card)));
    }
    parts.push_back(markdownText(footerText)
                        .font(TypeScale::subheadline())
                        .foregroundColor(p.muted)
                        .fixedSize(false, true)
                        .fillWidth(Alignment::leading()));
    return VStack(8, HAlign::leading, std::move(parts)).fillWidth(Alignment::leading());
  });
}

}  // namespace quarro::app
