// `quarro env`: lists, saves and describes a workspace's environment versions.
#include "commands/EnvCommands.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "api/MachineCalls.hpp"
#include "api/OrchestratorApi.hpp"
#include "api/WorkspaceResolution.hpp"
#include "commands/Commands.hpp"
#include "support/Files.hpp"
#include "support/Output.hpp"
#include "support/TimeFormat.hpp"
#include "support/Unicode.hpp"

namespace quarro::cli {

namespace {

// Implements listing, saving and describing environment versions. envCommand picks the sub-command
// by its first word and passes the rest on; each one parses its own words first, then resolves the
// workspace, then makes a single environment call. Parsing first means a malformed flag or version
// is refused before that call. The table goes to stdout and sentences go to stderr, so piped
// output holds only rows. Version numbers are written as v7 but handled as plain positive
// integers.
std::string envUsage() {
  return "usage: quarro env <list|promote|describe> …\n"
         "  quarro env list [workspace]\n"
         "  quarro env promote [workspace] [--description TEXT]\n"
         "  quarro env describe <version> <text> [workspace]";
}

Status envListCommand(const Context& ctx, const Words& args) {
  auto choice = workspaceArg(ctx, args);
  if (!choice) return std::unexpected(choice.error());
  auto list = listEnvs(ctx, choice->workspace);
  if (!list) return std::unexpected(list.error());
  // Having no versions is not a failure: the hint goes to stderr, stdout stays empty and the
  // status is success.
  if (list->versions.empty()) {
    std::fprintf(stderr,
                 "%s has published no environment yet. `quarro env promote` saves what is installed on it.\n",
                 displayName(choice->workspace).c_str());
    return {};
  }
  TabWriter table;
  table.write("VERSION\tSIZE\tSAVED\tSTATE\tDESCRIPTION\n");
  for (const auto& v : list->versions) {
    // A size of zero or less is shown as "-" instead of as a measured size.
    table.write(fmt::format("v{}\t{}\t{}\t{}\t{}\n", v.version, v.usedGb > 0 ? diskSize(v.usedGb) : "-",
                            localMinute(v.createdAt), envState(v, list->current), shown(v.description)));
  }
  if (!table.flush(stdout)) return fail("writing the table failed");
  if (list->retention > 0)
    std::fprintf(stderr, "\nThe last %lld versions are kept.\n", (long long)list->retention);
  return {};
}

Status envPromoteCommand(const Context& ctx, const Words& args) {
  auto flags = envPromoteFlags(args);
  if (!flags) return std::unexpected(flags.error());
  // Only the words left after the description are looked at for a workspace, so the description's
  // text cannot be mistaken for one.
  auto choice = workspaceArg(ctx, flags->rest);
  if (!choice) return std::unexpected(choice.error());
  auto reply = promoteEnv(ctx, flags->description, choice->workspace);
  if (!reply) return std::unexpected(reply.error());
  std::fprintf(stderr,
               "Saving %s as environment v%lld. It becomes the one new machines start from when the snapshot "
               "finishes — `quarro env list` says when.\n",
               choice->workspace.name.c_str(), static_cast<long long>(reply->version));
  // Prints the description from the reply, not the typed one, so the user sees what the service
  // reports.
  if (!reply->description.empty())
    std::fprintf(stderr, "Saved with the description: %s\n", reply->description.c_str());
  return {};
}

Status envDescribeCommand(const Context& ctx, const Words& args) {
  // An empty quoted text still counts as a word, so `describe v7 ""` passes this check and clears
  // the description.
  if (args.size() < 2) {
    return fail(
        "usage: quarro env describe <version> <text> [workspace] — quote the text, and \"\" clears it");
  }
  auto version = parseEnvVersion(args[0]);
  if (!version) return std::unexpected(version.error());
  // Everything after the version and the text goes to workspace resolution, so unquoted text
  // spills into it.
  auto choice = workspaceArg(ctx, Words(args.begin() + 2, args.end()));
  if (!choice) return std::unexpected(choice.error());
  auto v = describeEnv(ctx, *version, args[1], choice->workspace);
  if (!v) return std::unexpected(v.error());
  if (!v->description.empty()) {
    std::fprintf(stderr, "Environment v%lld of %s is described as: %s\n", static_cast<long long>(v->version),
                 choice->workspace.name.c_str(), v->description.c_str());
  } else {
    std::fprintf(stderr, "Environment v%lld of %s has no description now.\n",
                 static_cast<long long>(v->version), choice->workspace.name.c_str());
  }
  return {};
}

}  // namespace

// Accepts surrounding space, either case and one leading v: " V7 " gives 7. "vv7", "v-3", "v0" and
// an empty text all end as 0 or less and are refused with one message.
Result<std::int64_t> parseEnvVersion(const std::string& text) {
  std::string t = toLower(trimSpace(text));
  if (t.starts_with("v")) t.erase(0, 1);
  // Eighteen digits always fit in 64 bits, whose largest signed value has nineteen, so std::stoll
  // below cannot throw for range.
  bool digits = !t.empty() && t.size() <= 18;
  for (char c : t) digits = digits && c >= '0' && c <= '9';
  std::int64_t n = digits ? std::stoll(t) : 0;
  if (n <= 0)
    return fail(quote(text) + " is not a version — use the number `quarro env list` shows, like v7");
  return n;
}

// Completion is checked first, so a version still being saved reads "saving" even if its number
// equals the current one.
std::string envState(const EnvVersion& v, std::int64_t current) {
  if (!v.completed) return "saving";
  return v.version == current ? "current" : "kept";
}

// Separates the description from the other words, which keep their order. When the option is
// repeated, the last one wins; an unfamiliar option is left in rest for the workspace step.
Result<EnvPromoteFlags> envPromoteFlags(const std::vector<std::string>& args) {
  EnvPromoteFlags out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--description" || a == "-d") {
      if (i + 1 >= args.size()) return fail("--description needs the text to save with the version");
      // Advancing the index consumes the value, so it is not read again as a word of its own, even
      // if it looks like an option.
      out.description = args[++i];
    } else if (a.starts_with("--description=")) {
      // 14 is the length of "--description=", so "--description=gcc 14" leaves "gcc 14", and
      // nothing after the sign leaves an empty text.
      out.description = a.substr(14);
    } else {
      out.rest.push_back(a);
    }
  }
  return out;
}

Status envCommand(const Context& ctx, const Words& words) {
  if (words.empty()) return fail(envUsage());
  const std::string& first = words[0];
  Words rest(words.begin() + 1, words.end());
  if (first == "list") return envListCommand(ctx, rest);
  if (first == "promote" || first == "save") return envPromoteCommand(ctx, rest);
  if (first == "describe") return envDescribeCommand(ctx, rest);
  // The usage follows the unknown word on a new line, so the error also shows what is accepted.
  return fail(fmt::format("unknown env command {}\n{}", quote(first), envUsage()));
}

}  // namespace quarro::cli
