// The prepaid-credit operation of OrchestratorClient and its record.
#pragma once

#include "credit/PrepaidCredit.hpp"
#include "orchestrator/OrchestratorClient.hpp"
