// The account operations of OrchestratorClient and their records: billing, spend cap, payer
// details, the job e-mail setting, SSH keys, signed-in devices, referrals, push registration, avatar.
#pragma once

#include "account/DeviceSession.hpp"
#include "billing/BillingOverview.hpp"
#include "billing/PayerDetails.hpp"
#include "billing/WorkspaceBilling.hpp"
#include "jobs/JobEmailSetting.hpp"
#include "orchestrator/AvatarUploadTarget.hpp"
#include "orchestrator/OrchestratorClient.hpp"
#include "referrals/ReferralsOverview.hpp"
#include "settings/SSHKey.hpp"
