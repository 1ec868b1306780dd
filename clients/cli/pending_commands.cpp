// Commands whose areas are still being built: each says so instead of pretending to work.
#include "commands.hpp"

namespace quarro::cli {

namespace {

// The handlers ignore their context and words and return a failed Status, so nothing is requested
// or changed. Each passes its own command word, and notYet("run") gives "quarro run is not
// available in this build yet". The error has the plain kind, because fail() builds it from a text
// alone.
Status notYet(const char* word) {
  return fail(std::string("quarro ") + word + " is not available in this build yet");
}

}  // namespace

// The parameters are unnamed because nothing reads them: even an empty argument list gets the same
// error.
Status machineCommand(const Context&, const Words&) {
  return notYet("machine");
}
Status runCommand(const Context&, const Words&) {
  return notYet("run");
}
Status jobCommand(const Context&, const Words&) {
  return notYet("job");
}
Status envCommand(const Context&, const Words&) {
  return notYet("env");
}
Status appsCommand(const Context&, const Words&) {
  return notYet("apps");
}
Status openCommand(const Context&, const Words&) {
  return notYet("open");
}
Status spendCommand(const Context&, const Words&) {
  return notYet("spend");
}
Status invoicesCommand(const Context&, const Words&) {
  return notYet("invoices");
}
Status orgCommand(const Context&, const Words&) {
  return notYet("org");
}
Status mcpCommand(const Context&, const Words&) {
  return notYet("mcp");
}

}  // namespace quarro::cli
