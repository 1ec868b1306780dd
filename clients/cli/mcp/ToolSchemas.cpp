// Output schemas of every tool's structured result, looked up by the tool's name.
#include <map>

#include "mcp/McpServer.hpp"

namespace quarro::cli {

namespace {

using nlohmann::json;

// One row of a result schema. The tables below fill it positionally, so the members must keep this
// order: key, type, required, description, then items. A row that stops after the description
// leaves items empty. The struct holds a vector of itself, which lets a record contain lists of
// further records, to any depth.
struct Field {
  const char* key;
  // Written unchanged into the schema as its type word, so a spelling outside JSON Schema's own
  // would go through here unnoticed. It names a single type, so null does not satisfy it: an
  // optional value that is unknown has to be left out of the result rather than sent as null.
  const char* type;  // "string", "integer", "number", "boolean", "array"
  bool required;
  const char* description;
  // Read only when type is "array"; on a row of another type, object() ignores whatever is put
  // here.
  std::vector<Field> items = {};  // a list of records; empty with "array" means a list of strings
};

// Turns a list of rows into a JSON Schema object, calling itself for the records inside an array.
// A required row {"id", "string", true, "X"} becomes properties.id = {type: string, description:
// X}, and "id" is added to required. Keys have to be unique within one list: a repeated key would
// overwrite the earlier property yet, if both rows are required, appear twice in required.
json object(const std::vector<Field>& fields) {
  // Both start as explicit empty containers because a default json value is null. Without this, a
  // list with no required rows would give required as null instead of [].
  json props = json::object();
  json required = json::array();
  for (const auto& f : fields) {
    json p = {{"type", f.type}, {"description", f.description}};
    // The conversion to std::string makes this a comparison of text; comparing the two const char
    // pointers would compare addresses. An array row with no items, such as owners, gets items
    // {type: string}, and one with items gets the full object schema of its records.
    if (std::string(f.type) == "array")
      p["items"] = f.items.empty() ? json{{"type", "string"}} : object(f.items);
    props[f.key] = p;
    // The required list follows the order of the rows, while properties is sorted by key, as
    // nlohmann::json keeps its objects.
    if (f.required) required.push_back(f.key);
  }
  // A braced list made up entirely of string-and-value pairs is read by nlohmann::json as an
  // object. Adding an element of another shape would silently turn the whole result into an array.
  return {{"type", "object"}, {"properties", props}, {"required", required}};
}

// Builds the table of tools that have a result shape of their own, under their full names. The
// tools in mcpWriteToolNames share one shape instead and have no entry here. A key or required
// flag changed here has to change along with the code that fills that tool's result, since nothing
// in this file ties the two together.
std::map<std::string, json> outputSchemas() {
  std::map<std::string, json> m;
  // Units differ by row, so the key carries them. A workspace price of 0.045 dollars is 4.5 cents,
  // which an integer cents field could not hold, hence a number in dollars. Machine sizes are
  // whole cents, and the two storage rates are cents that may have a fraction.
  m["quarro_prices"] = object({
      {"workspace_hourly_usd", "number", true,
       "What the workspace's own box costs per hour while it runs, in dollars. Priced to a tenth of a cent, "
       "so it "
       "is a dollar figure rather than cents."},
      {"sizes",
       "array",
       true,
       "Every machine size, cheapest first.",
       {{"id", "string", true, "The size id, as quarro_attach_machine takes it."},
        {"vram_label", "string", false, "Graphics memory, as a label — \"24 GB\"."},
        {"ram_label", "string", false, "System memory, as a label."},
        {"hourly_cents", "integer", true, "All-in price per hour, in cents."},
        {"available", "boolean", true, "Whether this size can be started right now."}}},
      {"storage_cents_per_gb_month", "number", true, "A machine disk, per GB written per month, in cents."},
      {"shared_cents_per_gb_month", "number", true, "The shared folder, per GB written per month, in cents."},
      {"note", "string", false, "What a quoted figure must be said with."},
  });
  // Both status and state are required: status is the fixed word a program can compare, state the
  // wording to pass on to a person. Neither can be worked out from the other's description alone,
  // so a result must carry both.
  m["quarro_workspaces"] = object({
      {"workspaces",
       "array",
       true,
       "Every workspace the customer can use, in every organization they are in.",
       {{"id", "string", true, "The workspace id."},
        {"name", "string", true, "What the customer calls it."},
        {"slug", "string", false, "The address half of its hostname."},
        {"status", "string", true, "The stored state: running, paused, provisioning, pending_payment."},
        {"state", "string", true,
         "The same state said the way a person should hear it — a stop for non-payment is not a pause "
         "somebody "
         "made, and only one of the two can be resumed."},
        {"region", "string", false, "The region it is pinned to."},
        {"hostname", "string", false, "Where SSH and the file share answer."},
        {"organization", "string", false, "The organization it belongs to."},
        {"role", "string", false,
         "The customer's role there: owner, or member — who uses it and cannot rename, delete or budget "
         "it."}}},
  });
  // The fields a machine may not have yet, its disk figure and hostname, are optional, while name,
  // size and status are promised for each record. With no machines attached, the required machines
  // key still has to be present, as an empty array.
  m["quarro_machines"] = object({
      {"workspace", "string", true, "The workspace these are attached to."},
      {"machines",
       "array",
       true,
       "The machines attached, in the order they were.",
       {{"name", "string", true, "The machine's name."},
        {"size", "string", true, "Its size id."},
        {"disk_used_gb", "integer", false,
         "What is on its disk, in GB — which is what is billed. Never the volume's own size."},
        {"status", "string", true,
         "running, paused, provisioning, no_capacity (no GPU of its size was free; while it waits, the "
         "machine line "
         "says until when), deleting."},
        {"hostname", "string", false, "Where SSH answers, when it has one."}}},
      {"max_per_workspace", "integer", true, "How many may be attached; 0 when nothing bounds it."},
  });
  // exit_code is optional because a queued or running job has none, and a job can also fail
  // without one. A reader should test for the key being there and not take its absence as 0.
  m["quarro_jobs"] = object({
      {"workspace", "string", true, "The workspace the jobs belong to."},
      {"jobs",
       "array",
       true,
       "The workspace's jobs, newest first.",
       {{"id", "string", true, "The job id, which quarro_cancel_job and quarro_job_log take."},
        {"command", "string", true, "What was run."},
        {"machine", "string", false, "The machine it ran on."},
        {"status", "string", true, "queued, running, succeeded, failed, cancelled."},
        {"exit_code", "integer", false, "What it exited with, once it has."},
        {"running_seconds", "integer", false, "How long it has run, or ran."},
        {"after", "string", false, "The job this one waits on."}}},
  });
  // tail is required even when it is empty, so an empty string alone says nothing about why.
  // reachable and final are required beside it to settle that: the first tells an upload that
  // never came from a silent job, the second whether reading again could show more.
  m["quarro_job_log"] = object({
      {"job", "string", true, "The job this is the output of."},
      {"status", "string", false, "The job's state when the log was read."},
      {"tail", "string", true, "The end of the output, oldest line first."},
      {"truncated", "boolean", false, "Whether the machine holds more than this."},
      {"age_seconds", "integer", false, "How long ago the machine read the file."},
      {"final", "boolean", true, "Whether anything more will be added."},
      {"reachable", "boolean", true,
       "False when nothing has ever been uploaded for this job — which must not be read as a job that "
       "printed "
       "nothing."},
  });
  // hourly_cents appears twice, at the top for everything together and inside units for one line.
  // daily_cents is a separate figure, so a reader should not replace it with hourly_cents times
  // 24. budget_enforced is required even when budget_cents is absent.
  m["quarro_spend"] = object({
      {"hourly_cents", "integer", true, "What everything running costs per hour, in cents."},
      {"daily_cents", "integer", false, "The same as a day, priced as a day rather than multiplied."},
      {"units",
       "array",
       true,
       "What is costing money right now, itemised.",
       {{"kind", "string", true, "workspace or machine."},
        {"name", "string", false, "The machine's name; absent for the workspace's own box, which has none."},
        {"size", "string", false, "Its size id."},
        {"hourly_cents", "integer", true, "What this line costs per hour, in cents."},
        {"state", "string", true, "running, paused, starting, no capacity."}}},
      {"period_to_date_cents", "integer", true, "What the month has come to so far, in cents."},
      {"budget_cents", "integer", false, "The customer's own budget, when they set one."},
      {"budget_enforced", "boolean", true,
       "False for the customer's own budget, which refuses nothing and only mails at 80%. True only for the "
       "ceiling "
       "Quarro sets on an account with no payment method, which does stop and refuse."},
  });
  // lines and invoices are required whatever split says, so a result with split false carries them
  // as empty arrays and does not drop them. That makes split the field to read first: without it,
  // empty lists would look like a workspace that has cost nothing.
  m["quarro_invoices"] = object({
      {"workspace", "string", true, "The workspace this is the bill of."},
      {"split", "boolean", true,
       "False while invoices are not split by workspace: each invoice covers the whole account, every other "
       "field "
       "is empty, and quarro_spend has the account's figures."},
      {"spent_cents", "integer", false, "What the workspace has come to this period, in cents."},
      {"budget_cents", "integer", false,
       "The workspace's own budget, in cents; 0 when none is set. It refuses nothing and only mails at 80% "
       "and "
       "when it is met."},
      {"lines",
       "array",
       true,
       "This period's lines, in the Billing screen's order.",
       {{"label", "string", true, "The line, as the Billing screen names it."},
        {"detail", "string", false, "How much of it there was."},
        {"cents", "integer", true, "What it has come to this period, in cents."}}},
      {"payer", "string", false, "Who the invoice is addressed to."},
      {"card", "string", false, "The card it is charged to."},
      {"invoices",
       "array",
       true,
       "Its part of each monthly invoice, newest first.",
       {{"id", "string", true, "The invoice id."},
        {"number", "string", false, "The number printed on it."},
        {"month", "string", false, "The month it covers, as 2026-09."},
        {"part_cents", "integer", true, "This workspace's part of it, in cents."},
        {"total_cents", "integer", true, "The whole invoice, every workspace on it, in cents."},
        {"status", "string", true, "paid, open, void or uncollectible."},
        {"pdf_url", "string", false, "The PDF."}}},
  });
  // owners has no rows of its own, so it is described as a list of strings, whereas organizations
  // is a list of records.
  m["quarro_organizations"] = object({
      {"organizations",
       "array",
       true,
       "Every organization the customer is in, their own first.",
       {{"id", "string", true, "The organization id, which every tool taking an organization accepts."},
        {"name", "string", true, "Its name."},
        {"role", "string", true, "The customer's role there: owner or member."},
        {"signup", "boolean", true,
         "Whether it is the customer's own. It cannot be left or deleted while it is theirs; it can be "
         "transferred, "
         "and then it is an ordinary organization, and nothing is made in its place."},
        {"workspaces", "integer", false, "How many of its workspaces the customer can use."},
        {"people", "integer", false, "How many people are in it."},
        {"owners", "array", false, "Its owners, by name."}}},
      {"default_organization", "string", false, "The id of the customer's own organization."},
  });
  // Nests two levels: people is a list of records, and each record holds workspaces, a list of
  // strings. For an owner, every_workspace is what gives the access, so the workspaces list should
  // not be read alone. invitations has to be present even for a member, as an empty array.
  m["quarro_people"] = object({
      {"organization", "string", true, "The organization."},
      {"role", "string", true, "The customer's own role in it."},
      {"people",
       "array",
       true,
       "Everyone in it.",
       {{"name", "string", false, "Their name."},
        {"email", "string", false, "Their email, which the people tools take."},
        {"role", "string", true, "owner or member."},
        {"you", "boolean", true, "Whether this is the customer."},
        {"every_workspace", "boolean", true, "True for an owner, who can use every workspace."},
        {"workspaces", "array", true, "The workspaces a member can use, by name."}}},
      {"invitations",
       "array",
       true,
       "Invitations still waiting — an owner's only; empty for a member.",
       {{"email", "string", true, "Who it was sent to."},
        {"role", "string", true, "The role it offers."},
        {"workspaces", "array", true, "The workspaces it gives a member."},
        {"invited_by", "string", false, "Who sent it."},
        {"invited_via", "string", false, "The assistant it was sent through, when it was."},
        {"expires_at", "string", true, "When the link stops working."}}},
  });
  // slug is the link to the next table: a value listed here is what quarro_explain is called with
  // and repeats in its own result.
  m["quarro_topics"] = object({
      {"topics",
       "array",
       true,
       "The documents describing how Quarro works.",
       {{"slug", "string", true, "What quarro_explain takes."},
        {"title", "string", true, "The document's title."},
        {"summary", "string", false, "One line on what it covers."}}},
  });
  // The three fields are required together, so this shape has no room for a document that was
  // found but has no body.
  m["quarro_explain"] = object({
      {"slug", "string", true, "The document asked for."},
      {"title", "string", true, "Its title."},
      {"body", "string", true,
       "The document in full, in Markdown. Every price in it is the live one, rendered when it was read."},
  });
  // unsaved is a list of strings and is required, so "nothing unsaved" is stated as an empty
  // array. operation is optional, which covers a workspace where no install has been run.
  m["quarro_applications"] = object({
      {"workspace", "string", true, "The workspace these are installed on."},
      {"applications",
       "array",
       true,
       "The catalog applications and each one's state.",
       {{"id", "string", true, "The catalog id, which quarro_install_applications takes."},
        {"name", "string", false, "What it is called."},
        {"state", "string", true,
         "Where it stands: in a snapshot, installed and not saved, installing, failed, or an update "
         "available."}}},
      {"unsaved", "array", true,
       "Installed and not in the current snapshot — so a machine started now would not have it."},
      {"current_version", "integer", true, "The environment version a new machine starts from."},
      {"operation", "string", false, "The install running now, or the last one to end."},
  });
  // The four required keys are the ones waitOut in WaitTools.cpp sets. done false is a normal
  // result, not an error, and waited_seconds is a whole number there, rounded from the measured
  // time.
  m["quarro_wait"] = object({
      {"for", "string", true, "What was waited for."},
      {"done", "boolean", true,
       "Whether it happened. False means this call hit its own bound, not that it failed — waiting again is "
       "the "
       "thing to do."},
      {"waited_seconds", "integer", true, "How long this call held."},
      {"state", "string", false, "What the thing waited on is in now."},
      {"message", "string", true, "The same answer in prose."},
  });
  // exit_code and stdout are required, so a command that printed nothing still reports an empty
  // stdout, while stderr may be left out. Output is cut at the front, which means that with
  // truncated true the last lines are the ones kept.
  m["quarro_exec"] = object({
      {"box", "string", true, "The machine the command ran on, or the workspace when none was named."},
      {"command", "string", true, "What was run."},
      {"exit_code", "integer", true,
       "The command's own exit code. A non-zero one is an answer, not a failure of the tool."},
      {"stdout", "string", true, "What it printed."},
      {"stderr", "string", false, "What it printed on the error stream."},
      {"truncated", "boolean", true, "Whether output was dropped from the front to fit the cap."},
  });
  // With truncated true, content starts partway through the file, so it must not be written back
  // as if it were the whole.
  m["quarro_read_file"] = object({
      {"box", "string", true, "The machine the file was read from."},
      {"path", "string", true, "The path, as it is on the box."},
      {"content", "string", true, "What was read."},
      {"truncated", "boolean", true, "Whether this is the end of a larger file."},
  });
  // bytes is required as the confirmation of the write; an empty file is reported as 0.
  m["quarro_write_file"] = object({
      {"box", "string", true, "The machine the file was written to."},
      {"path", "string", true, "The path, as it is on the box."},
      {"bytes", "integer", true, "How much was written."},
  });
  return m;
}

}  // namespace

// The tools that share the shape built by mcpCommandSchema. The list is made on the first call and
// lives until the program ends, so the reference stays valid for callers to keep. mcpOutputSchema
// depends on it: a new tool of this kind that is not added here, and has no table above, gets no
// schema at all.
const std::vector<std::string>& mcpWriteToolNames() {
  static const std::vector<std::string> names = {"quarro_create_workspace",     "quarro_rename_workspace",
                                                 "quarro_delete_workspace",     "quarro_pause_workspace",
                                                 "quarro_resume_workspace",     "quarro_attach_machine",
                                                 "quarro_pause_machine",        "quarro_resume_machine",
                                                 "quarro_delete_machine",       "quarro_submit_job",
                                                 "quarro_cancel_job",           "quarro_promote_environment",
                                                 "quarro_describe_environment", "quarro_install_applications",
                                                 "quarro_set_budget",           "quarro_invite",
                                                 "quarro_remove_person",        "quarro_set_role",
                                                 "quarro_set_workspace_access", "quarro_transfer_ownership"};
  return names;
}

// Builds the shared shape for one action. Only action and message are required, because each tool
// acts on a different kind of object and fills just the matching key: a job tool has no reason to
// name a person.
json mcpCommandSchema(const std::string& action) {
  json s = object({
      {"action", "string", true, "Which tool answered."},
      {"workspace", "string", false, "The workspace acted on, as quarro_workspaces names it."},
      {"machine", "string", false, "The machine acted on, as quarro_machines names it."},
      {"job", "string", false, "The job acted on, as quarro_jobs names it."},
      {"organization", "string", false, "The organization acted on, as quarro_organizations names it."},
      {"person", "string", false, "The person acted on, by the email quarro_people lists."},
      {"state", "string", false, "The object's state after the call, in quarro_machines' vocabulary."},
      {"message", "string", true, "The same answer in prose, with the units and caveats in it."},
  });
  // Pins action to a single permitted value, so the shared shape still differs from tool to tool.
  // For "pause_machine", a result carrying another action does not validate. The key has to match
  // the "action" row above, or indexing would create a new, half-described property.
  s["properties"]["action"]["const"] = action;
  return s;
}

// Looks in the tables first and then in the list of write tools, so a name present in both would
// get its own table. The tables are rebuilt on each call, and the caller receives a copy it may
// change freely. An unknown name gives nullopt, not an empty schema.
std::optional<json> mcpOutputSchema(const std::string& tool) {
  auto schemas = outputSchemas();
  if (auto it = schemas.find(tool); it != schemas.end()) return it->second;
  for (const auto& name : mcpWriteToolNames()) {
    if (name == tool) {
      // "quarro_" is seven characters long, so "quarro_pause_machine" becomes "pause_machine". A
      // name without the prefix is used whole.
      bool prefixed = name.size() > 6 && name.starts_with("quarro_");
      return mcpCommandSchema(prefixed ? name.substr(7) : name);
    }
  }
  return std::nullopt;
}

}  // namespace quarro::cli
