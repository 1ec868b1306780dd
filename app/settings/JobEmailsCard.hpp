// The "Job emails" card: the four settings of which ended jobs are mailed about, the saved one checked,
// and the model's message under them. A setting that could not be read checks none of them.
#pragma once

#include <functional>
#include <string>

#include "jobs/JobEmailSetting.hpp"
#include "jobs/JobEmailsViewModel.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct JobEmailsCard {
  JobEmailsViewModel* model = nullptr;
  std::function<void(JobEmailSetting)> onChoose;

  static std::string title(JobEmailSetting setting);
  static std::string detail(JobEmailSetting setting);

  // The children of the card, in order (the page puts them in a card 12 apart).
  std::vector<platform::ui::View> content() const;
};

}  // namespace quarro::app
