// The job endpoints: the jobs of a workspace, submitting and cancelling one, and the job e-mail setting.
#pragma once

#include <string>
#include <vector>

#include "jobs/Job.hpp"
#include "jobs/JobEmailSetting.hpp"
#include "orchestrator/OrchestratorClient.hpp"

namespace quarro::app::job_api {

template <class T>
using Async = OrchestratorClient::Async<T>;
template <class T>
using Result = OrchestratorClient::Result<T>;
using Done = OrchestratorClient::Done;

Async<Result<std::vector<Job>>> jobs(const OrchestratorClient& client, std::string workspace);
Async<Result<Job>> submitJob(const OrchestratorClient& client, std::string workspace, std::string machine,
                             std::string command);
Async<Result<Job>> cancelJob(const OrchestratorClient& client, std::string workspace, std::string job);
Async<Result<JobEmailSetting>> jobEmailSetting(const OrchestratorClient& client);
Async<Done> setJobEmailSetting(const OrchestratorClient& client, JobEmailSetting setting);

}  // namespace quarro::app::job_api
