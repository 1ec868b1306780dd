// The machine-limit refusal: its record, its parser and the two texts that explain it.
#include "models/MachineLimit.hpp"

#include "quarro/platform/foundation/MoneyFormat.hpp"

#include "models/JsonCodec.hpp"

namespace quarro::app {

using Running = MachineLimit::Running;
using Next = MachineLimit::Next;
using Refusal = MachineLimit::Refusal;
using Then = MachineLimit::Then;
using Note = MachineLimit::Note;
namespace {

using json::Json;

// Reads an optional key of the given type; false when present with another type.
template <class T>
bool readOptional(const Json& object, const char* key, std::optional<T>& out) {
  // A key that json::present does not find counts as success and leaves out empty, so a caller
  // that needs the value has to test for it afterwards.
  const Json* v = json::present(object, key);
  if (!v) return true;
  auto d = json::decodeValue<T>(*v);
  if (!d) return false;
  out = std::move(*d);
  return true;
}

// Builds the object of the sentence that caption() starts with "Pause". A machine called "gpu" in
// workspace "Lab" reads "gpu in Lab" when the caller passes another workspace's id, and just "gpu"
// when the ids match, when no id is passed, or when the machine's workspace id or name is empty.
std::string pauseWhat(const Refusal& refusal, std::optional<std::string_view> workspaceId) {
  std::vector<std::string> labels;
  for (const auto& r : refusal.running) {
    bool elsewhere =
        workspaceId && !r.workspaceId.empty() && r.workspaceId != *workspaceId && !r.workspace.empty();
    labels.push_back(elsewhere ? r.name + " in " + r.workspace : r.name);
  }
  // The list is empty when the answer named no running machine, and the sentence still has to read
  // well.
  if (labels.empty()) return "a machine";
  if (labels.size() == 1) return labels.front();
  // The loop stops before the last label, which "and" introduces: a, b and c give "one of a, b and
  // c", and two labels give "one of a and b" with no comma.
  std::string out = "one of ";
  for (std::size_t i = 0; i + 1 < labels.size(); ++i) {
    if (i > 0) out += ", ";
    out += labels[i];
  }
  return out + " and " + labels.back();
}

std::string dollars(std::int64_t cents) {
  namespace foundation = platform::foundation;
  return foundation::formatCents(cents, foundation::MoneyStyle::groupedShort,
                                 foundation::MoneySign::afterDollar);
}

}  // namespace

// Checks the types of the known keys first and their meaning last, so a value of the wrong type
// gives none even when the code matches.
std::optional<Refusal> MachineLimit::refusal(int status, std::string_view body) {
  if (status != 409) return std::nullopt;
  Json j = json::parse(body);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  std::optional<std::string> message, code;
  std::optional<std::int64_t> limit;
  std::optional<Json> running, next;
  if (!readOptional(j, "error", message) || !readOptional(j, "code", code) ||
      !readOptional(j, "limit", limit) || !readOptional(j, "running_machines", running) ||
      !readOptional(j, "next", next))
    return std::nullopt;
  if (running && !running->is_array()) return std::nullopt;
  if (next && !next->is_object()) return std::nullopt;

  Refusal out;
  if (running) {
    // One element that is not an object, or that has a key of the wrong type, rejects the whole
    // answer; an element that merely lacks a name is skipped.
    for (const auto& element : *running) {
      if (!element.is_object()) return std::nullopt;
      std::optional<std::string> name, workspace, workspaceId;
      if (!readOptional(element, "name", name) || !readOptional(element, "workspace", workspace) ||
          !readOptional(element, "workspace_id", workspaceId))
        return std::nullopt;
      if (name) out.running.push_back({*name, workspace.value_or(""), workspaceId.value_or("")});
    }
  }
  std::optional<std::int64_t> nextLimit, paidCents, days;
  if (next && (!readOptional(*next, "limit", nextLimit) || !readOptional(*next, "paid_cents", paidCents) ||
               !readOptional(*next, "days", days)))
    return std::nullopt;

  // An absent code compares unequal to the text, so this test covers both a missing and a
  // different code.
  if (code != "machine_limit" || !limit) return std::nullopt;
  out.message = message.value_or("");
  out.limit = *limit;
  // The next step needs both its limit and its amount to be worth showing; missing days become 0,
  // which caption() leaves out of the sentence.
  if (nextLimit && paidCents) out.next = Next{*nextLimit, *paidCents, days.value_or(0)};
  return out;
}

std::string MachineLimit::title(const Refusal& refusal) {
  return "Your organization can run " + std::to_string(refusal.limit) +
         (refusal.limit == 1 ? " machine" : " machines") + " at a time";
}

std::string MachineLimit::caption(const Refusal& refusal, Then then,
                                  std::optional<std::string_view> workspaceId) {
  std::string what = pauseWhat(refusal, workspaceId);
  // Resuming returns here, so what lifts the limit is told only for attach.
  if (then == Then::resume) return "Pause " + what + ", then resume this one.";
  std::string out = "Pause " + what + " first.";
  if (refusal.next) {
    out += " The limit grows to " + std::to_string(refusal.next->limit) + " after " +
           dollars(refusal.next->paidCents) + " in payments";
    // With limit 4 and days 7 the text ends "in payments and 7 days."; with days 0 it ends "in
    // payments."
    out += refusal.next->days < 1 ? "." : " and " + std::to_string(refusal.next->days) + " days.";
  }
  return out;
}

}  // namespace quarro::app
