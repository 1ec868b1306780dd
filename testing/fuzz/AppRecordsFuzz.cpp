// The app's JSON records: every record's reader on the input's JSON value, and on each of its members
// and elements, as list replies hand them over. A record that was read must be read again from what its
// writer makes of it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "FuzzTarget.hpp"
#include "account/AvatarUploadTarget.hpp"
#include "account/DeviceSession.hpp"
#include "apps/AppCatalog.hpp"
#include "apps/AppOperation.hpp"
#include "apps/WorkspaceApplications.hpp"
#include "billing/BillingLineItem.hpp"
#include "billing/BillingOrg.hpp"
#include "billing/BillingOverview.hpp"
#include "billing/BillingUsage.hpp"
#include "billing/Invoice.hpp"
#include "billing/PayerDetails.hpp"
#include "billing/PaymentMethod.hpp"
#include "billing/Spend.hpp"
#include "billing/SpendUnit.hpp"
#include "billing/WorkspaceBilling.hpp"
#include "jobs/Job.hpp"
#include "jobs/JobEmailSetting.hpp"
#include "models/ActiveSession.hpp"
#include "models/Catalog.hpp"
#include "models/CatalogSize.hpp"
#include "models/CatalogStreamQuality.hpp"
#include "models/EnvList.hpp"
#include "models/EnvVersion.hpp"
#include "models/Machine.hpp"
#include "models/MachineList.hpp"
#include "models/MachineView.hpp"
#include "models/PersonRef.hpp"
#include "models/Promotion.hpp"
#include "models/Runtime.hpp"
#include "models/RuntimePorts.hpp"
#include "models/SSHAccess.hpp"
#include "models/SpendCap.hpp"
#include "models/StreamProfile.hpp"
#include "orchestrator/RegionCapacity.hpp"
#include "orgs/Org.hpp"
#include "orgs/OrgInvitation.hpp"
#include "orgs/OrgList.hpp"
#include "orgs/OrgPeople.hpp"
#include "orgs/OrgPerson.hpp"
#include "orgs/WorkspacePeople.hpp"
#include "orgs/WorkspaceRef.hpp"
#include "referrals/ReferralsOverview.hpp"
#include "settings/SSHKey.hpp"
#include "streaming/host/PairedHost.hpp"
#include "workspaces/WatchSnapshot.hpp"
#include "workspaces/WorkspaceOrgRef.hpp"
#include "workspaces/Workstation.hpp"
#include "workspaces/WorkstationDetail.hpp"
#include "workspaces/WorkstationList.hpp"
#include "workspaces/WorkstationsSnapshot.hpp"

namespace {

using namespace quarro::app;

// Reads one value as Record and, if the record type has a writer, checks that its output is
// accepted again. A value the reader turns down is a normal outcome and passes silently; an
// exception from a reader is not caught here, so it ends the run.
template <class Record>
void decodeOne(const json::Json& value) {
  const auto record = Record::fromJson(value);
  // Decided at compile time for each Record, so types without toJson() still build and are only
  // read. Since record is const, a toJson() that is not a const method would also count as absent,
  // and the check below would be dropped without an error.
  if constexpr (requires { record->toJson(); }) {
    // The test on record comes first because a refused value has nothing to write. Only acceptance
    // of the second read is checked; the two records are not compared, so a field lost in writing
    // goes unnoticed.
    if (record && !Record::fromJson(record->toJson())) std::abort();
  }
}

// Goes one level down and no further: for [{"a":1},2] the reader gets the whole array, then
// {"a":1}, then 2, but not the inner 1 by itself.
template <class Record>
void decodeAll(const json::Json& value) {
  decodeOne<Record>(value);
  // True for arrays and objects only. Iterating over a plain number or string would yield that
  // same value once more and repeat the read above.
  if (value.is_structured()) {
    // For an object this walks the member values; the keys are not passed on.
    for (const auto& member : value) decodeOne<Record>(member);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The input has no terminating NUL, so its length goes along. The final false makes a syntax
  // error give a discarded value instead of an exception.
  const auto value =
      json::Json::parse(std::string_view(reinterpret_cast<const char*>(data), size), nullptr, false);
  // Empty or malformed text, such as {"a": with nothing after it, stops here before it reaches a
  // reader.
  if (value.is_discarded()) return 0;
  // The calls share one parsed value by const reference and keep nothing between them, so their
  // order is free. A new record type is covered only once it has its own line here.
  decodeAll<ActiveSession>(value);
  decodeAll<AppCatalog>(value);
  decodeAll<AppOperation>(value);
  decodeAll<AvatarUploadTarget>(value);
  decodeAll<BillingLineItem>(value);
  decodeAll<BillingOrg>(value);
  decodeAll<BillingOverview>(value);
  decodeAll<BillingUsage>(value);
  decodeAll<Catalog>(value);
  decodeAll<CatalogSize>(value);
  decodeAll<CatalogStreamQuality>(value);
  decodeAll<DeviceSession>(value);
  decodeAll<EnvList>(value);
  decodeAll<EnvVersion>(value);
  decodeAll<Invoice>(value);
  decodeAll<Job>(value);
  decodeAll<JobEmailSetting>(value);
  decodeAll<Machine>(value);
  decodeAll<MachineList>(value);
  decodeAll<MachineView>(value);
  decodeAll<Org>(value);
  decodeAll<OrgInvitation>(value);
  decodeAll<OrgList>(value);
  decodeAll<OrgPeople>(value);
  decodeAll<OrgPerson>(value);
  decodeAll<PayerDetails>(value);
  // Read on its own too, so an input holding just this nested part reaches its reader without a
  // valid enclosing record.
  decodeAll<PayerDetails::Address>(value);
  decodeAll<PairedHost>(value);
  decodeAll<PaymentMethod>(value);
  decodeAll<PersonRef>(value);
  decodeAll<Promotion>(value);
  decodeAll<ReferralsOverview>(value);
  decodeAll<RegionCapacity>(value);
  decodeAll<Runtime>(value);
  decodeAll<RuntimePorts>(value);
  decodeAll<SSHAccess>(value);
  decodeAll<SSHKey>(value);
  decodeAll<Spend>(value);
  decodeAll<SpendCap>(value);
  decodeAll<SpendUnit>(value);
  decodeAll<StreamProfile>(value);
  decodeAll<WorkspaceApplications>(value);
  decodeAll<WorkspaceBilling>(value);
  decodeAll<WorkspaceOrgRef>(value);
  decodeAll<WorkspacePeople>(value);
  decodeAll<WorkspacePeople::Row>(value);
  decodeAll<WorkspaceRef>(value);
  decodeAll<Workstation>(value);
  decodeAll<WorkstationDetail>(value);
  decodeAll<WatchSnapshot>(value);
  decodeAll<WorkstationList>(value);
  decodeAll<WorkstationsSnapshot>(value);
  return 0;
}
