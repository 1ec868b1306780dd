// The workspace operations of OrchestratorClient and their records: the list, one workspace, create,
// rename, delete, pause and wake, pairing, stream-session claims, the people of a workspace, capacity.
#pragma once

#include "models/StreamProfile.hpp"
#include "orchestrator/OrchestratorClient.hpp"
#include "orchestrator/RegionCapacity.hpp"
#include "orgs/WorkspacePeople.hpp"
#include "workspaces/Workstation.hpp"
#include "workspaces/WorkstationDetail.hpp"
#include "workspaces/WorkstationList.hpp"
