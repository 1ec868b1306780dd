// The operations of OrchestratorClient inside one workspace and their records: applications,
// environment versions, machines and jobs; with them the application and size catalogues.
#pragma once

#include "apps/AppCatalog.hpp"
#include "apps/AppOperation.hpp"
#include "apps/WorkspaceApplications.hpp"
#include "jobs/Job.hpp"
#include "models/Catalog.hpp"
#include "models/EnvList.hpp"
#include "models/MachineList.hpp"
#include "models/MachineView.hpp"
#include "models/Promotion.hpp"
#include "orchestrator/OrchestratorClient.hpp"
