/*
 * Works out who holds a machine from its active session and words that for display. The function
 * of picks the kind, using holderName to shorten a person's name, and title and caption then
 * choose their sentences by kind and name. Apart from that, the two signature functions flatten
 * sessions into one text that can be compared as a string, and like of they disregard a session
 * with an empty device id.
 */
#include "models/MachineHold.hpp"

#include <algorithm>

#include "models/TextTrim.hpp"

namespace quarro::app {

namespace {

// Name m1 on device d7 without a holder gives "m1=d7/"; an absent holder and an empty one look the
// same.
std::string entry(const std::string& name, const ActiveSession& session) {
  return name + "=" + session.deviceId + "/" + session.heldBy.value_or("");
}

std::string joined(std::vector<std::string> entries) {
  // Sorting makes the text independent of the order in which the machines arrive, so a mere
  // reshuffle does not look like a change.
  std::ranges::sort(entries);
  std::string out;
  for (auto& e : entries) {
    // Each entry holds at least "=" and "/", so out is empty only before the first one.
    if (!out.empty()) out += ",";
    out += e;
  }
  return out;
}

}  // namespace

std::optional<std::string> MachineHold::title() const {
  switch (kind) {
    case Kind::free:
      return std::nullopt;
    case Kind::ownDevice:
      return "In use on your other device";
    case Kind::person:
      // The name can be empty, for example when the session has no heldBy, so both sentences need
      // a form without it.
      return name.empty() ? std::string("In use by someone else") : "In use by " + name;
  }
  return std::nullopt;
}

std::optional<std::string> MachineHold::caption() const {
  switch (kind) {
    case Kind::free:
      return std::nullopt;
    case Kind::ownDevice:
      return "Disconnect there first.";
    case Kind::person:
      return name.empty() ? std::string("Ask them to disconnect first.")
                          : "Ask " + name + " to disconnect first.";
  }
  return std::nullopt;
}

MachineHold MachineHold::of(const std::optional<ActiveSession>& session, std::string_view myDeviceId) {
  if (!session || session->deviceId.empty()) return free();
  // Checked before the device ids: a session with a holder belongs to a person even if its device
  // id equals ours. The fixed id marks a person also when no holder is given.
  if (session->deviceId == "another-person" || (session->heldBy && !session->heldBy->empty()))
    return person(holderName(session->heldBy));
  // With our own id unknown, a session without a holder cannot be told to be on another device, so
  // it counts as free.
  if (myDeviceId.empty() || session->deviceId == myDeviceId) return free();
  return ownDevice();
}

std::string MachineHold::holderName(const std::optional<std::string>& heldBy) {
  std::string trimmed = trimWhitespaceAndNewlines(heldBy.value_or(""));
  // Text with an "@" is kept whole, since only plain names are cut to their first word.
  if (trimmed.empty() || trimmed.find('@') != std::string::npos) return trimmed;
  // "Anna Maria" becomes "Anna", and a single word stays as it is.
  auto space = trimmed.find_first_of(" \t\n\r\v\f");
  return space == std::string::npos ? trimmed : trimmed.substr(0, space);
}

// No map and an empty map both give empty text. The map's key serves as the name in each entry.
std::string MachineHold::workspaceSignature(
    const std::optional<std::map<std::string, ActiveSession>>& sessions) {
  std::vector<std::string> entries;
  if (sessions)
    for (auto& [name, session] : *sessions)
      if (!session.deviceId.empty()) entries.push_back(entry(name, session));
  return joined(std::move(entries));
}

// Builds entries in the same form as workspaceSignature, so the two texts match when names,
// devices and holders agree.
std::string MachineHold::machinesSignature(const std::vector<MachineView>& machines) {
  std::vector<std::string> entries;
  for (auto& view : machines)
    if (view.machine.activeSession && !view.machine.activeSession->deviceId.empty())
      entries.push_back(entry(view.machine.name, *view.machine.activeSession));
  return joined(std::move(entries));
}

}  // namespace quarro::app
