// Reading and writing of WorkstationDetail as JSON.
#include "workspaces/WorkstationDetail.hpp"

#include "models/JsonCodec.hpp"

namespace quarro::app {

namespace {
// Only workstation is required, so the details of a machine that has no runtime or stream profile
// still decode. Both directions use this table, and a new member needs its entry here to be read
// or written at all.
auto workstationDetailFields() {
  using json::optional;
  using D = WorkstationDetail;
  return std::tuple{json::required("workstation", &D::workstation), optional("runtime", &D::runtime),
                    optional("resolution", &D::resolution), optional("stream_profile", &D::streamProfile),
                    optional("shared_bytes", &D::sharedBytes)};
}
}  // namespace

json::Decoded<WorkstationDetail> WorkstationDetail::fromJson(const json::Json& j) {
  return json::decodeRecord<WorkstationDetail>(j, workstationDetailFields());
}
json::Json WorkstationDetail::toJson() const {
  return json::encodeRecord(*this, workstationDetailFields());
}

}  // namespace quarro::app
