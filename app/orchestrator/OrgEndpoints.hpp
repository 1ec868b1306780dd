// The organization operations of OrchestratorClient and their records: organizations, their people
// and invitations, and the deletion of the account.
#pragma once

#include "models/OrgRole.hpp"
#include "orchestrator/OrchestratorClient.hpp"
#include "orgs/Org.hpp"
#include "orgs/OrgList.hpp"
#include "orgs/OrgPeople.hpp"
