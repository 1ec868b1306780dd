// `quarro mcp` end to end: request lines in, exact answer lines out, against the fake orchestrator.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/ToolHarness.hpp"

namespace quarro::cli {
namespace {

using namespace testing::names;

// Builds one workspace record in the shape the fake server lists them. The org member is left out
// when none is given, not written as null, so a plain record stands for a workspace whose
// organization the server did not name. Region is fixed at us-east-1, which the expected prose
// below relies on.
json workspace(const std::string& id, const std::string& name, const std::string& slug, json org = nullptr,
               const std::string& status = "running") {
  json w = {{"id", id}, {"name", name}, {"slug", slug}, {"status", status}, {"region", "us-east-1"}};
  if (!org.is_null()) w["org"] = org;
  return w;
}

// Splits on line feeds. A final line feed adds no empty entry, so "a\n" and "a" both give one
// line; a test that cares about the terminator has to compare the raw output instead.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Feeds the lines to `quarro mcp` and returns its answer lines.
std::vector<std::string> serve(ToolEnv& env, const std::vector<std::string>& requests,
                               int* status = nullptr) {
  // Each request gets its line feed here, so a last line without one can't be sent through this
  // helper. One call is one run of the command: what initialize sets up lasts only for the
  // requests passed in the same vector.
  std::string input;
  for (const auto& r : requests) input += r + "\n";
  auto res = env.run({"mcp"}, ToolOptions{.stdinText = input});
  if (status != nullptr) *status = res.status;
  // The error stream must hold exactly the start-up line. Any extra diagnostic fails every test
  // that goes through here, but the check is not fatal, so the answers are still returned and
  // compared.
  EXPECT_EQ(res.err, "quarro mcp: serving on stdio\n");
  return lines(res.out);
}

// Builds one tools/call request. dump() without an indent writes no raw line feeds and escapes
// those inside strings, so arguments such as "one\ntwo\n" still travel as a single request line.
std::string call(int id, const std::string& name, const json& args = json::object()) {
  return json({{"jsonrpc", "2.0"},
               {"id", id},
               {"method", "tools/call"},
               {"params", {{"name", name}, {"arguments", args}}}})
      .dump();
}

// The tool answer of one call, parsed.
json callOne(ToolEnv& env, const std::string& name, const json& args = json::object()) {
  auto out = serve(env, {call(1, name, args)});
  EXPECT_EQ(out.size(), 1u);
  // With no answer line there is nothing to index, so null comes back after the size check above
  // has recorded the failure. An answer holding an error in place of a result also yields null,
  // because the missing member reads as null.
  if (out.empty()) return json();
  return json::parse(out[0])["result"];
}

// Reads only the first content item, which is where the tools under test put their prose.
std::string text(const json& result) {
  return result["content"][0]["text"].get<std::string>();
}

TEST(McpProtocol, AnswersLineByLineInOrder) {
  ToolEnv env;
  // Sixteen lines go in and fourteen answers come out: the notification has no id and the blank
  // line holds no request, so neither is answered. An id that is present but null does get an
  // answer. Member names match in any case ("ID", "Method"), while method names do not, so "Ping"
  // is not found.
  auto out = serve(env, {
                            R"({"jsonrpc":"2.0","id":1,"method":"ping"})",
                            R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
                            "   ",
                            R"({"jsonrpc":"2.0","id":"a b","method":"ping"})",
                            R"({"jsonrpc":"2.0","id":null,"method":"ping"})",
                            R"({"jsonrpc":"2.0","id":{"k": [1, 2]},"method":"ping"})",
                            R"({"JSONRPC":"2.0","ID":7,"Method":"ping"})",
                            R"({"jsonrpc":"2.0","id":1.0,"method":"ping"})",
                            R"({"jsonrpc":"2.0","id":"<a&b>","method":"ping"})",
                            "not json",
                            "[1]",
                            R"({"jsonrpc":"2.0","id":1,"method":5})",
                            R"({"id":1,"method":"ping"} {"id":2,"method":"ping"})",
                            R"({"jsonrpc":"2.0","id":2,"method":"Ping"})",
                            R"({"jsonrpc":"2.0","id":3,"method":""})",
                            R"({"jsonrpc":"2.0","id":4,"method":"x<y&z"})",
                        });
  std::vector<std::string> want = {
      R"({"jsonrpc":"2.0","id":1,"result":{}})",
      R"({"jsonrpc":"2.0","id":"a b","result":{}})",
      R"({"jsonrpc":"2.0","id":null,"result":{}})",
      R"({"jsonrpc":"2.0","id":{"k":[1,2]},"result":{}})",
      R"({"jsonrpc":"2.0","id":7,"result":{}})",
      R"({"jsonrpc":"2.0","id":1.0,"result":{}})",
      R"({"jsonrpc":"2.0","id":"\u003ca\u0026b\u003e","result":{}})",
      R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error"}})",
      R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error"}})",
      R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error"}})",
      R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error"}})",
      R"({"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"method not found: Ping"}})",
      R"({"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"method not found: "}})",
      R"({"jsonrpc":"2.0","id":4,"error":{"code":-32601,"message":"method not found: x\u003cy\u0026z"}})",
  };
  // Compares raw text instead of parsed JSON, so member order, number spelling and escaping are
  // all held fixed. Parsing both sides would make 1.0 and 1 look equal.
  EXPECT_EQ(out, want);
}

TEST(McpProtocol, LastLineWithoutLineFeedIsAnswered) {
  ToolEnv env;
  // Runs the command directly, because serve() would add the missing line feed. End of input is a
  // normal way to stop, so the status is 0, and the answer still ends in a line feed of its own.
  auto res = env.run({"mcp"}, ToolOptions{.stdinText = R"({"jsonrpc":"2.0","id":9,"method":"ping"})"});
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(res.out, "{\"jsonrpc\":\"2.0\",\"id\":9,\"result\":{}}\n");
  // A line far longer than the read buffer is assembled whole.
  std::string big =
      R"({"jsonrpc":"2.0","id":10,"method":"ping","params":{"pad":")" + std::string(3 << 20, 'x') + "\"}}\n";
  // The padding is 3 << 20, or 3145728 bytes. That is far below the 16777216 byte limit on a
  // request line, so this one must be answered like any short ping.
  res = env.run({"mcp"}, ToolOptions{.stdinText = big});
  EXPECT_EQ(res.out, "{\"jsonrpc\":\"2.0\",\"id\":10,\"result\":{}}\n");
}

TEST(McpProtocol, HostileLinesGetAnAnswerAndTheLoopGoesOn) {
  ToolEnv env;
  // The brackets balance, so the text is valid JSON by its grammar and only its depth can be the
  // reason to refuse it. A reader that recursed once per bracket would go 60000 levels down.
  const std::string deep = std::string(60000, '[') + std::string(60000, ']');
  // The depth limit covers the whole line, params included, though ping does not need them. Values
  // such as 1e400, a lone surrogate or bytes outside UTF-8 are different: they matter only in a
  // member that is read. The literals split after \xff because a following b would be taken as
  // another hex digit of the same escape.
  struct Case {
    std::string line, answer;
  } cases[] = {
      // Nesting beyond any real request is refused before anything walks it.
      {R"({"jsonrpc":"2.0","id":)" + deep + R"(,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error"}})"},
      {R"({"jsonrpc":"2.0","id":1,"method":"ping","params":)" + deep + "}",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error"}})"},
      // A member nobody reads never makes the request unreadable.
      {R"({"jsonrpc":"2.0","id":2,"method":"ping","extra":1e400})",
       R"({"jsonrpc":"2.0","id":2,"result":{}})"},
      {R"({"jsonrpc":"2.0","id":3,"method":"ping","extra":"\ud800 alone"})",
       R"({"jsonrpc":"2.0","id":3,"result":{}})"},
      {"{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"ping\",\"extra\":\"\xff\xfe\"}",
       R"({"jsonrpc":"2.0","id":4,"result":{}})"},
      {R"({"jsonrpc":"2.0","id":5,"method":"ping","extra":[-1e999,"\udc00\ud83d\ude00"]})",
       R"({"jsonrpc":"2.0","id":5,"result":{}})"},
      // An id is written back as sent, less what is not UTF-8.
      {"{\"jsonrpc\":\"2.0\",\"id\":\"a\xff"
       "b\u00e9\",\"method\":\"ping\"}",
       "{\"jsonrpc\":\"2.0\",\"id\":\"a\xEF\xBF\xBD"
       "b\u00e9\",\"result\":{}}"},
      // A method of the wrong type is still unreadable, however large.
      {R"({"jsonrpc":"2.0","id":6,"method":1e400})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error"}})"},
      {R"({"jsonrpc":"2.0","id":7,"method":"ping"})", R"({"jsonrpc":"2.0","id":7,"result":{}})"},
  };
  // All the lines go to a single run, so a crash or a lost position on one of them would cost the
  // answers after it. The plain ping with id 7 comes last to show that the loop is still reading.
  std::vector<std::string> requests, want;
  for (const auto& c : cases) {
    requests.push_back(c.line);
    want.push_back(c.answer);
  }
  EXPECT_EQ(serve(env, requests), want);
}

TEST(McpProtocol, OverlongLineIsRefusedWithinBoundedMemory) {
  ToolEnv env;
  // The first line carries 100 << 20, or 104857600 bytes of padding, over six times the limit. The
  // short ping behind it shows that the rest of the long line is thrown away up to its line feed
  // and that reading picks up again at the right place.
  std::string input = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"pad":")" +
                      std::string(100 << 20, 'x') + "\"}}\n" + R"({"jsonrpc":"2.0","id":2,"method":"ping"})" +
                      "\n";
  // The child's peak counts this process's memory at the moment it starts, so a small run with the same
  // input held here is the measure.
  auto small = env.run({"mcp"}, ToolOptions{.stdinText = R"({"jsonrpc":"2.0","id":0,"method":"ping"})"});
  // The small run has to come before this one, while input is still held here. Moving the text,
  // not copying it, keeps this process from growing by another 100 MiB between the two runs being
  // compared.
  auto res =
      env.run({"mcp"}, ToolOptions{.stdinText = std::move(input), .timeout = std::chrono::seconds(60)});
  EXPECT_EQ(res.status, 0);
  // The refusal carries a null id although the line starts with id 1, and its code is -32600, not
  // the -32700 of a line that can't be parsed.
  EXPECT_EQ(
      lines(res.out),
      (std::vector<std::string>{
          R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"request too large: a request line holds at most 16777216 bytes"}})",
          R"({"jsonrpc":"2.0","id":2,"result":{}})"}));
  // The figures are in KB, so the allowance is 64 MiB over the small run. The long line alone is
  // 100 MiB, so a command that collected it whole before refusing it would go past this bound.
  EXPECT_LT(res.maxResidentKb - small.maxResidentKb, 64 * 1024);
}

TEST(McpProtocol, RefusesArguments) {
  ToolEnv env;
  // Goes around serve(), which expects the start-up line that a refused start does not print. The
  // output stream stays empty because a client reads it as protocol answers; the message goes to
  // the error stream.
  auto res = env.run({"mcp", "--stdio"});
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.out, "");
  EXPECT_EQ(res.err, "quarro: quarro mcp takes no arguments (got \"--stdio\")\n");
}

TEST(McpProtocol, InitializeEchoesVersionAndSetsTheAgentLabel) {
  ToolEnv env;
  env.signIn();
  env.workspaces({});
  // The three requests share a run because the label set by initialize is kept by the running
  // command. The escapes sit in raw literals, so the control characters reach the command as JSON
  // escapes: the \r\n in the name appears only once the string is decoded and does not split the
  // request line.
  auto out = serve(
      env,
      {
          R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"1999-01-01","clientInfo":{"name":"Cl\u007faude\r\nX-Evil: 1","version":"2.\u00011\u007f"}}})",
          R"({"jsonrpc":"2.0","id":2,"method":"initialize","params":{"protocolVersion":5,"clientInfo":"x"}})",
          call(3, "quarro_workspaces"),
      });
  // Fatal, because the answers are indexed just below.
  ASSERT_EQ(out.size(), 3u);
  auto first = json::parse(out[0])["result"];
  // The client's version string is returned as it came, even one as unlikely as this. The second
  // initialize sends a number instead of a string and gets the command's own default.
  EXPECT_EQ(first["protocolVersion"], "1999-01-01");
  EXPECT_EQ(first["capabilities"], json({{"tools", json::object()}}));
  EXPECT_EQ(first["serverInfo"], json({{"name", "quarro"}, {"version", "3.11.0"}}));
  std::string instructions = first["instructions"];
  EXPECT_TRUE(instructions.starts_with("Quarro is one customer's account: "));
  // Twelve line feeds fix the length of the instructions, so adding or dropping a line there means
  // changing this count.
  EXPECT_EQ(std::count(instructions.begin(), instructions.end(), '\n'), 12);
  auto second = json::parse(out[1])["result"];
  EXPECT_EQ(second["protocolVersion"], "2025-06-18");
  // The second initialize had no name, so the label stays; control characters never reach the header.
  auto reqs = env.requests("GET", "/v1/workstations");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header("X-Quarro-Agent"), "ClaudeX-Evil: 1/2.1");
}

TEST(McpProtocol, AgentLabelIsCutAtACharacterBoundary) {
  ToolEnv env;
  env.signIn();
  env.workspaces({});
  // Twenty-one characters of three bytes each make 63 bytes, which leaves room for exactly one
  // more under a limit of 64.
  std::string kanji;
  for (int i = 0; i < 21; ++i) kanji += "\u65e5";
  // The label holds at most 64 bytes and is cut between characters. 63 letters and a two-byte
  // character would make 65, so that character goes whole and the slash after it goes too. The 63
  // bytes of kanji plus the slash fill all 64, leaving none for "12". With 62 letters and a slash
  // the next character would end at 65, so it is dropped, and the x behind it as well.
  struct Case {
    std::string name, version, label;
  } cases[] = {
      {"claude", "1.0", "claude/1.0"},
      {std::string(63, 'a') + "\u00e9", "1", std::string(63, 'a')},
      {kanji, "12", kanji + "/"},
      {std::string(62, 'b'), "\u00e9x", std::string(62, 'b') + "/"},
  };
  for (const auto& c : cases) {
    // No protocolVersion is sent here: the label depends on clientInfo alone.
    json init = {{"jsonrpc", "2.0"},
                 {"id", 1},
                 {"method", "initialize"},
                 {"params", {{"clientInfo", {{"name", c.name}, {"version", c.version}}}}}};
    serve(env, {init.dump(), call(2, "quarro_workspaces")});
    auto reqs = env.requests("GET", "/v1/workstations");
    ASSERT_FALSE(reqs.empty());
    // Recorded requests pile up over the cases because they share one environment, so the last one
    // belongs to the case being checked.
    EXPECT_EQ(reqs.back().header("X-Quarro-Agent"), c.label) << c.name;
  }
}

TEST(McpProtocol, UnreadableArgumentsAndUnknownTools) {
  ToolEnv env;
  // A tool call that fails is answered as a result with isError set, not as a protocol error, so
  // the id and the result member are there as for a call that worked.
  const std::string unreadable =
      R"({"content":[{"text":"could not read the tool arguments","type":"text"}],"isError":true})";
  // The params are pasted in as raw text, so a case can hold any JSON value, not just an object. A
  // value of the wrong type makes the arguments unreadable: "5" is not a number and 2.5 is not
  // whole. The member NAME is found in any case, but tool names and the value of "for" must match
  // exactly, so "Job" gets the list of choices.
  struct Case {
    std::string params;
    std::string result;
  } cases[] = {
      {R"({"name":"quarro_wait","arguments":{"seconds":"5"}})", unreadable},
      {R"({"name":"quarro_wait","arguments":{"seconds":2.5}})", unreadable},
      {R"({"name":"quarro_wait","arguments":{"apps":[1]}})", unreadable},
      {R"({"name":5})", unreadable},
      {R"("text")", unreadable},
      {R"({"name":"quarro_wait","_meta":"x"})", unreadable},
      {R"({"name":"quarro_nothing"})",
       R"({"content":[{"text":"no such tool: quarro_nothing","type":"text"}],"isError":true})"},
      {R"({"name":"QUARRO_CANCEL_JOB"})",
       R"({"content":[{"text":"no such tool: QUARRO_CANCEL_JOB","type":"text"}],"isError":true})"},
      {"null", R"({"content":[{"text":"no such tool: ","type":"text"}],"isError":true})"},
      {R"({"NAME":"quarro_wait","arguments":{"seconds":45,"for":"Job","confirm":"x"}})",
       R"({"content":[{"text":"say what to wait for: one of job, machine, workspace, applications, snapshot","type":"text"}],"isError":true})"},
  };
  for (const auto& c : cases) {
    auto out = serve(env, {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":)" + c.params + "}"});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], R"({"jsonrpc":"2.0","id":1,"result":)" + c.result + "}") << c.params;
  }
  // Leaving params out is not the same as sending null. Null reads as a call with an empty tool
  // name and gets "no such tool", while missing params are unreadable.
  auto out = serve(env, {R"({"jsonrpc":"2.0","id":1,"method":"tools/call"})"});
  EXPECT_EQ(out[0], R"({"jsonrpc":"2.0","id":1,"result":)" + unreadable + "}");
}

TEST(McpProtocol, FailureWording) {
  ToolEnv env;
  // Nobody signed in.
  auto r = callOne(env, "quarro_workspaces");
  EXPECT_EQ(
      r,
      json::parse(
          R"({"content":[{"text":"Not signed in to Quarro. Run `quarro login` in a terminal on this machine, then try again.","type":"text"}],"isError":true})"));
  // Signing in has to come after the first call, which needs an environment without credentials.
  env.signIn();
  // Setting a route again replaces its earlier reply. A 404 gets the "Not found: " prefix, while
  // the 402 text goes out as the server wrote it, so the server's wording there is what the
  // customer reads.
  env.fake().route("GET", "/v1/workstations", jsonReply({{"error", "no such account"}}, 404));
  EXPECT_EQ(text(callOne(env, "quarro_workspaces")), "Not found: no such account");
  env.fake().route("GET", "/v1/workstations", jsonReply({{"error", "add a card first"}}, 402));
  EXPECT_EQ(text(callOne(env, "quarro_workspaces")), "add a card first");
}

TEST(McpCatalogue, ListsThirtySixToolsInOrder) {
  ToolEnv env;
  auto out = serve(env, {R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"});
  ASSERT_EQ(out.size(), 1u);
  auto tools = json::parse(out[0])["result"]["tools"];
  // Fatal, because the positions below are used without further checks.
  ASSERT_EQ(tools.size(), 36u);
  // These names pin down the positions that the index ranges below depend on. A tool added in the
  // middle shifts them, and the ranges and index lists have to move with it.
  EXPECT_EQ(tools[0]["name"], "quarro_prices");
  EXPECT_EQ(tools[10]["name"], "quarro_wait");
  EXPECT_EQ(tools[12]["name"], "quarro_people");
  EXPECT_EQ(tools[13]["name"], "quarro_create_workspace");
  EXPECT_EQ(tools[32]["name"], "quarro_transfer_ownership");
  EXPECT_EQ(tools[35]["name"], "quarro_write_file");
  int destructiveWrites = 0, openWrites = 0;
  for (std::size_t i = 0; i < tools.size(); ++i) {
    const auto& t = tools[i];
    std::string name = t["name"];
    SCOPED_TRACE(name);
    EXPECT_EQ(t["annotations"]["title"], t["title"]);
    // Inputs are closed to unknown members and outputs are left open. A record can therefore gain
    // a member without failing a client that checks it against an older schema.
    EXPECT_EQ(t["inputSchema"]["additionalProperties"], false);
    EXPECT_EQ(t["inputSchema"]["type"], "object");
    ASSERT_TRUE(t.contains("outputSchema"));
    EXPECT_FALSE(t["outputSchema"].contains("additionalProperties"));
    // A tool that needs no argument leaves "required" out altogether, so an empty list is a
    // failure. Each name in the list must also be a declared property, or no call could be both
    // complete and allowed.
    if (t["inputSchema"].contains("required")) {
      EXPECT_FALSE(t["inputSchema"]["required"].empty());
      for (const auto& req : t["inputSchema"]["required"]) {
        EXPECT_TRUE(t["inputSchema"]["properties"].contains(req));
        // Confirm stays optional in the schema because the first call is meant to go without it:
        // the refusal that comes back holds the text to put to the customer and the exact word to
        // confirm with.
        EXPECT_NE(req, "confirm");
      }
    }
    // Positions 13 to 32 are the twenty tools that change something and answer with an action
    // record. The three after them are checked only by the common rules above.
    if (i >= 13 && i < 33) {
      EXPECT_EQ(t["annotations"]["readOnlyHint"], false);
      destructiveWrites += t["annotations"]["destructiveHint"].get<bool>() ? 1 : 0;
      openWrites += t["annotations"]["openWorldHint"].get<bool>() ? 1 : 0;
      // Dropping the seven characters of "quarro_" gives the action, so quarro_create_workspace
      // must declare create_workspace as its constant.
      EXPECT_EQ(t["outputSchema"]["properties"]["action"]["const"], name.substr(7));
      EXPECT_EQ(t["outputSchema"]["required"], json({"action", "message"}));
    }
  }
  // Sixteen of the twenty are marked destructive and two as reaching the open world. Clients may
  // use these hints to decide when to ask the user, so a change in either total should be
  // deliberate.
  EXPECT_EQ(destructiveWrites, 16);
  EXPECT_EQ(openWrites, 2);
  // These tools take no arguments at all: the properties are an empty object, not missing, and
  // nothing is required.
  for (int i : {1, 7, 11}) {
    EXPECT_EQ(tools[i]["inputSchema"]["properties"], json::object());
    EXPECT_FALSE(tools[i]["inputSchema"].contains("required"));
  }
  // Compares the whole object, so an annotation that is added or lost fails too. Reading a job's
  // output is declared neither read-only nor idempotent.
  EXPECT_EQ(tools[4]["annotations"], json({{"title", "Read a job's output"},
                                           {"readOnlyHint", false},
                                           {"destructiveHint", false},
                                           {"idempotentHint", false},
                                           {"openWorldHint", false}}));
  // These tools do take arguments, but each of them may be called with none.
  for (int i : {13, 15, 16, 17, 24})
    EXPECT_FALSE(tools[i]["inputSchema"].contains("required")) << tools[i]["name"];
  // The order counts in this comparison, and it is the same order in which the refusal for a bad
  // "for" value lists the choices.
  EXPECT_EQ(tools[10]["inputSchema"]["properties"]["for"]["enum"],
            json({"job", "machine", "workspace", "applications", "snapshot"}));
  EXPECT_EQ(tools[10]["outputSchema"]["required"], json({"for", "done", "waited_seconds", "message"}));
  EXPECT_EQ(tools[0]["outputSchema"]["properties"]["sizes"]["items"]["required"],
            json({"id", "hourly_cents", "available"}));
}

class McpTools : public ::testing::Test {
 protected:
  // Each test gets a fresh fixture, so its routes, recorded requests and credentials are its own.
  // The domain is fixed so that the host names in the expected texts don't depend on the default.
  void SetUp() override {
    env.signIn();
    env.env["QUARRO_WORKSPACE_DOMAIN"] = "ws.example";
  }
  ToolEnv env;
};

TEST_F(McpTools, WorkspacesProseAndRecord) {
  json acme = {{"id", "o1"}, {"name", "Acme"}, {"role", "owner"}};
  json lab = {{"id", "o2"}, {"name", "Lab"}, {"role", "member"}};
  // This workspace has an empty name, so both the prose and the resolver fall back on its slug,
  // lab-box. The stop reason added next turns a plain "paused" into the sentence about credit.
  json paused = workspace("w2", "", "lab-box", lab, "paused");
  paused["stop_reason"] = "credit";
  // The third record has just an id and a status. It is shown by its id, and without a slug no
  // host name can be built for it. The prose mentions the role for a member but not for an owner.
  env.workspaces({workspace("w1", "Render Box", "render-box", acme),
                  paused,
                  {{"id", "w3"}, {"status", "provisioning"}}});
  auto r = callOne(env, "quarro_workspaces");
  EXPECT_EQ(r["isError"], false);
  EXPECT_EQ(
      text(r),
      "3 workspace(s):\n"
      "  Render Box — running, us-east-1, reachable at render-box.ws.example, in Acme\n"
      "  lab-box — stopped by Quarro because the credit ran out; it starts again by itself once a card is "
      "added, us-east-1, reachable at lab-box.ws.example, in Lab, as a member\n"
      "  w3 — provisioning\n");
  auto out = serve(env, {call(1, "quarro_workspaces")});
  // Searches the raw answer line, because a parsed object would not show the order in which the
  // members were written.
  EXPECT_NE(
      out[0].find(
          R"("structuredContent":{"workspaces":[{"id":"w1","name":"Render Box","slug":"render-box","status":"running","state":"running","region":"us-east-1","hostname":"render-box.ws.example","organization":"Acme","role":"owner"},)"),
      std::string::npos)
      << out[0];
  // What the server did not send is left out of the record, not written as null or as an empty
  // string. The closing brackets in the searched text also prove that w3 is the last entry.
  EXPECT_NE(out[0].find(R"({"id":"w3","name":"w3","status":"provisioning","state":"provisioning"}]})"),
            std::string::npos);

  env.workspaces({});
  r = callOne(env, "quarro_workspaces");
  EXPECT_EQ(text(r), "This account has no workspaces yet.");
  // An empty account still gets a record with an empty array, so a client can read the member
  // without testing for it first.
  EXPECT_EQ(r["structuredContent"], json({{"workspaces", json::array()}}));
}

// Does not use the fixture, which would already have set the domain that this test varies.
TEST(McpSettings, WorkspaceDomainIsTheSharedSetting) {
  ToolEnv env;
  env.signIn();
  env.workspaces({workspace("w1", "Box", "box")});
  env.machines("w1", {});
  struct Case {
    std::string domain, hostname;
  } cases[] = {{"", "box.ws.quarro.app"}, {"ws.example", "box.ws.example"}};
  for (const auto& c : cases) {
    env.env["QUARRO_WORKSPACE_DOMAIN"] = c.domain;
    auto r = callOne(env, "quarro_workspaces");
    EXPECT_EQ(r["structuredContent"]["workspaces"][0]["hostname"], c.hostname);
    // The host name given back as the workspace argument resolves to the workspace.
    r = callOne(env, "quarro_machines", {{"workspace", " " + c.hostname + " "}});
    EXPECT_EQ(r["isError"], false) << r;
  }
}

TEST_F(McpTools, WorkspaceIdsStayOnePathSegment) {
  // An id with a slash and a question mark would change the path and start a query if it were
  // pasted into the address as it is. Encoded, "w/1?x" becomes "w%2F1%3Fx" and stays one segment.
  env.workspaces({workspace("w/1?x", "Box", "box")});
  struct Case {
    std::string tool;
    json args;
    std::string target;
  } cases[] = {
      {"quarro_jobs", json::object(), "/v1/workspaces/w%2F1%3Fx/jobs"},
      {"quarro_applications", json::object(), "/v1/workspaces/w%2F1%3Fx/applications"},
      {"quarro_promote_environment", json::object(), "/v1/workspaces/w%2F1%3Fx/environment"},
      {"quarro_describe_environment", {{"version", 2}}, "/v1/workspaces/w%2F1%3Fx/environment/2"},
      {"quarro_wait", {{"for", "snapshot"}}, "/v1/workspaces/w%2F1%3Fx/environment"},
  };
  for (const auto& c : cases) {
    // The answer is ignored on purpose: no route is set for these addresses, and what counts is
    // where the request went. Each tool first looks up the workspace, so its own request is the
    // last one recorded.
    callOne(env, c.tool, c.args);
    EXPECT_EQ(env.fake().requests().back().target, c.target) << c.tool;
  }
}

TEST_F(McpTools, WorkspaceArgumentResolution) {
  json acme = {{"id", "o1"}, {"name", "Acme"}};
  json lab = {{"id", "o2"}, {"name", "Lab"}};
  // The names are chosen to collide: the second workspace is named like the slug of the first, and
  // the last two have names that differ only in case and sit in different organizations.
  env.workspaces({workspace("w1", "Render", "render-box", acme), workspace("w2", "render-box", "other", lab),
                  workspace("w3", "Twin", "t1", acme), workspace("w4", "twin", "t2", lab)});
  env.machines("w1", {});
  env.machines("w2", {});
  // The argument is trimmed and matched without regard to case against host name, slug, id and
  // name. "W2" finds the workspace by its id and answers with its name, render-box. A name that
  // fits two workspaces is refused with both ids, since picking one could act on the wrong
  // workspace.
  struct Case {
    std::string arg;
    std::string answer;
  } cases[] = {
      {"  RENDER-BOX.WS.EXAMPLE ", "Render has no machines attached."},
      {"render-box", "Render has no machines attached."},  // the slug wins over another's name
      {"W2", "render-box has no machines attached."},
      {"Twin",
       "\"Twin\" is the name of a workspace in more than one organization: Twin in Acme (id w3), twin in Lab "
       "(id w4) — name it by its id"},
      {"nothing", "no workspace called \"nothing\" on this account"},
      {"",
       "this account has several workspaces (Render in Acme, render-box in Lab, Twin in Acme, twin in Lab) — "
       "name the one you mean"},
  };
  for (const auto& c : cases) {
    auto r = callOne(env, "quarro_machines", {{"workspace", c.arg}});
    EXPECT_TRUE(text(r).starts_with(c.answer)) << c.arg << ": " << text(r);
  }
  env.workspaces({});
  // Prices are asked for in the context of a workspace too, so an empty account gets this refusal
  // and not a price list.
  EXPECT_EQ(text(callOne(env, "quarro_prices")), "this account has no workspaces yet");
}

TEST_F(McpTools, PricesAndMachines) {
  env.workspaces({workspace("w1", "Box", "box")});
  // The base price comes both as 12 cents and as 0.125 dollars. The record must carry the dollar
  // figure, because whole cents can't hold the half cent.
  env.fake().route("GET", "/v1/catalog",
                   jsonReply({{"base", {{"id", "base"}, {"hourly_cents", 12}, {"hourly_usd", 0.125}}},
                              {"sizes",
                               {{{"id", "24x32"},
                                 {"vram_label", "24 GB"},
                                 {"ram_label", "32 GB"},
                                 {"hourly_cents", 89},
                                 {"hourly_usd", 0.89},
                                 {"available", true}},
                                {{"id", "80x128"},
                                 {"vram_label", "80 GB"},
                                 {"ram_label", "128 GB"},
                                 {"hourly_cents", 349},
                                 {"hourly_usd", 3.49},
                                 {"available", false}}}},
                              {"storage_cents_per_gb_month", 8},
                              {"shared_cents_per_gb_month", 7.5}}));
  auto r = callOne(env, "quarro_prices");
  ASSERT_EQ(r["isError"], false) << r;
  std::string prose = text(r);
  EXPECT_NE(prose.find(
                "\nMachine sizes, per hour while each one runs:\n  24x32      24 GB    VRAM  32 GB    RAM  "),
            std::string::npos)
      << prose;
  EXPECT_NE(prose.find("  (unavailable right now)\n"), std::string::npos);
  EXPECT_TRUE(
      prose.ends_with("Disks grow themselves and there is no size to choose.\n\nEvery figure here comes from "
                      "the server and changes; never quote one from memory."));
  auto s = r["structuredContent"];
  EXPECT_EQ(s["workspace_hourly_usd"], 0.125);
  // The record of a size leaves out its hourly_usd and keeps the cents.
  EXPECT_EQ(s["sizes"][1], json({{"id", "80x128"},
                                 {"vram_label", "80 GB"},
                                 {"ram_label", "128 GB"},
                                 {"hourly_cents", 349},
                                 {"available", false}}));
  EXPECT_EQ(s["shared_cents_per_gb_month"], 7.5);

  // The server nests each machine beside its ssh details and its waiting time. The record flattens
  // this and renames as it goes: size_id becomes size, home_used_gb becomes disk_used_gb and the
  // host name moves up, while the port is dropped.
  env.fake().route(
      "GET", "/v1/workspaces/w1/machines",
      jsonReply({{"limit", 3},
                 {"machines",
                  {{{"machine",
                     {{"name", "gpu-1"}, {"size_id", "24x32"}, {"status", "running"}, {"home_used_gb", 12}}},
                    {"ssh", {{"hostname", "gpu-1.example"}, {"port", 22}}}},
                   {{"machine", {{"name", "gpu-2"}, {"size_id", "80x128"}, {"status", "no_capacity"}}},
                    {"wait_until", "2026-09-01T09:05:00Z"}}}}}));
  r = callOne(env, "quarro_machines");
  std::string m = text(r);
  EXPECT_TRUE(m.starts_with("Box has 2 machine(s) of at most 3:\n  gpu-1 — 24x32, ")) << m;
  EXPECT_NE(m.find(", running, at gpu-1.example\n"), std::string::npos) << m;
  // Of the full timestamp in wait_until just the hour and minute are shown, so
  // 2026-09-01T09:05:00Z reads as 09:05 UTC.
  EXPECT_NE(m.find(", no_capacity, waiting for a GPU until 09:05 UTC and billed only once it starts\n"),
            std::string::npos)
      << m;
  EXPECT_EQ(r["structuredContent"]["machines"][0], json({{"name", "gpu-1"},
                                                         {"size", "24x32"},
                                                         {"disk_used_gb", 12},
                                                         {"status", "running"},
                                                         {"hostname", "gpu-1.example"}}));
  EXPECT_EQ(r["structuredContent"]["max_per_workspace"], 3);
}

TEST_F(McpTools, DocumentsWithoutSignInAndWithEscapedSlug) {
  // Undoes the sign-in that SetUp made. The documents must be readable before the customer has an
  // account on this machine.
  std::filesystem::remove(env.credentialsPath());
  env.fake().route("GET", "/v1/docs",
                   jsonReply({{"docs",
                               {{{"slug", "storage"}, {"title", "Where files live"}, {"summary", "Disks."}},
                                {{"slug", "pay"}, {"title", "What you pay for"}}}}}));
  // Knows a single document and answers 404 for the rest, so a topic that was not cleaned up
  // before sending shows as an error.
  env.fake().route("GET", "/v1/docs/*", [](const RecordedRequest& req) {
    if (req.path == "/v1/docs/storage") {
      return jsonReply({{"slug", "storage"}, {"title", "Where files live"}, {"body", "# Storage\nBody."}});
    }
    return jsonReply({{"error", "no document called that"}}, 404);
  });
  auto r = callOne(env, "quarro_topics");
  // The second document has no summary, which leaves an indented blank line in the prose, while
  // the record below simply lacks the member.
  EXPECT_EQ(text(r),
            "What Quarro is, in two short documents. Read one with quarro_explain.\n\n"
            "  storage — Where files live\n      Disks.\n"
            "  pay — What you pay for\n      \n"
            "\nThe prices in them are the live ones, read from the server when the document is.");
  EXPECT_EQ(r["structuredContent"]["topics"][1], json({{"slug", "pay"}, {"title", "What you pay for"}}));
  // No credentials exist, and the request must also go out without an empty or made-up
  // Authorization header.
  EXPECT_FALSE(env.requests("GET", "/v1/docs")[0].header("Authorization"));

  EXPECT_EQ(text(callOne(env, "quarro_explain", {{"topic", " storage "}})), "# Storage\nBody.");
  // A topic may be given as a file name: the .md ending is dropped before the request, so this
  // reads the same document as "storage".
  r = callOne(env, "quarro_explain", {{"topic", "storage.md"}});
  EXPECT_EQ(text(r), "# Storage\nBody.");
  EXPECT_EQ(r["structuredContent"],
            json({{"slug", "storage"}, {"title", "Where files live"}, {"body", "# Storage\nBody."}}));

  r = callOne(env, "quarro_explain", {{"topic", "../v1/orgs?x"}});
  EXPECT_EQ(r["isError"], true);
  EXPECT_EQ(text(r), "no document called that");
  auto sent = env.fake().requests().back();
  // The slashes and the question mark are encoded, so the topic stays a single segment below
  // /v1/docs/ and can't climb to another address of the API.
  EXPECT_EQ(sent.target, "/v1/docs/..%2Fv1%2Forgs%3Fx");

  // A server failure here is not passed on as it is. The customer is told where to read the
  // documents instead, and the server's own "boom" does not appear.
  env.fake().route("GET", "/v1/docs", Reply{500, {}, "boom"});
  EXPECT_EQ(text(callOne(env, "quarro_topics")),
            "Couldn't reach the Quarro documentation. It is at https://web.example/docs, and the tool will "
            "work again "
            "as soon as this computer is online.");
}

TEST_F(McpTools, WriteToolsAnswerWithTheCommandRecord) {
  env.workspaces({workspace("w1", "Render Box", "render-box")});
  // The server answers the rename with an empty object, so the new name in the record can only
  // come from the argument, trimmed from "  Studio ".
  env.fake().route("PATCH", "/v1/workspaces/w1", jsonReply(json::object()));
  auto out = serve(env, {call(1, "quarro_rename_workspace", {{"name", "  Studio "}})});
  ASSERT_EQ(out.size(), 1u);
  // The line feed is written as a backslash and an n because this text is compared inside a raw
  // JSON line, where it appears twice: once as the prose and once as the record's message.
  const std::string msg =
      "Render Box is called Studio now. Its address is still render-box.ws.example — a rename never moves "
      "it.\\n";
  EXPECT_EQ(
      out[0],
      R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"text":")" + msg +
          R"(","type":"text"}],"isError":false,"structuredContent":{"action":"rename_workspace","workspace":"Studio","state":"running","message":")" +
          msg + R"("}}})");
  EXPECT_EQ(json::parse(env.requests("PATCH", "/v1/workspaces/w1").at(0).body), json({{"name", "Studio"}}));
  // A name of spaces is empty after trimming and is refused.
  EXPECT_EQ(text(callOne(env, "quarro_rename_workspace", {{"name", " "}})), "say what to call it");

  // Confirmations are checked before anything changes.
  auto r = callOne(env, "quarro_delete_workspace", {{"confirm", "render-box"}});
  EXPECT_EQ(text(r),
            "deleting Render Box ends its desktop, its disk, every machine attached to it and its shared "
            "folder, and "
            "its address never comes back. Ask the customer, then call again with confirm: \"Render Box\"");
  // Proves that the refusal came before the request, not that the server turned it down.
  EXPECT_TRUE(env.requests("DELETE", "/v1/workspaces/w1").empty());
  env.fake().route("DELETE", "/v1/workspaces/w1", Reply{204, {}, ""});
  r = callOne(env, "quarro_delete_workspace", {{"confirm", " render box "}});
  EXPECT_EQ(r["structuredContent"]["state"], "deleted");
  EXPECT_EQ(env.requests("DELETE", "/v1/workspaces/w1").size(), 1u);

  // With no workspaces left, looking one up would answer that the account has none. Getting the
  // confirmation text instead shows that confirm is checked first. For a machine the comparison is
  // exact: "GPU-1" does not confirm gpu-1.
  env.workspaces({});
  r = callOne(env, "quarro_delete_machine", {{"machine", "gpu-1"}, {"confirm", "GPU-1"}});
  EXPECT_TRUE(text(r).starts_with("deleting gpu-1 ends its disk")) << text(r);
  EXPECT_FALSE(r.contains("structuredContent"));
}

TEST_F(McpTools, JobTools) {
  env.workspaces({workspace("w1", "Box", "box")});
  // The machine is paused so that the answer to a submitted job has to include the warning that
  // nothing will run it yet.
  env.machines("w1", {{{"machine", {{"name", "gpu-1"}, {"status", "paused"}}}}});
  env.fake().route(
      "POST", "/v1/workspaces/w1/machines/gpu-1/jobs",
      jsonReply({{"id", "j9"}, {"status", "queued"}, {"machine_name", "gpu-1"}, {"after", "j8"}}));
  // Even with a single machine in the workspace the tool won't choose it, but names it so that the
  // next call can.
  auto r = callOne(env, "quarro_submit_job",
                   {{"command", "cat > a.txt"}, {"stdin", "one\ntwo\n"}, {"after", " j8 "}});
  EXPECT_EQ(text(r), "name the machine: Box has gpu-1");
  r = callOne(env, "quarro_submit_job",
              {{"machine", "gpu-1"}, {"command", "cat > a.txt"}, {"stdin", "one\ntwo\n"}, {"after", " j8 "}});
  // The text is put together from parts: the sentence about j8 depends on "after", and the last
  // paragraph on the machine being paused. The advice in between uses the new id, j9.
  EXPECT_EQ(
      text(r),
      "Job j9 is queued on gpu-1. It starts only once job j8 succeeds, and ends without running if that one "
      "does not. It runs whether or not this conversation does, and nothing brings this conversation back "
      "when "
      "it ends, so do not promise to check on it later. If the next step depends on its result, submit that "
      "step now with after: j9, or wait for it here with quarro_wait. The customer is emailed when it ends, "
      "as "
      "their notification setting allows; quarro_job_log says what it has printed.\n"
      "gpu-1 is paused, so nothing is running it yet: it waits until the machine is resumed, which is "
      "quarro_resume_machine and bills from the minute it runs.\n");
  // The machine is in the path and so not in the body. The line feeds of stdin arrive unchanged,
  // while the id in "after" has lost its spaces.
  EXPECT_EQ(json::parse(env.requests("POST", "/v1/workspaces/w1/machines/gpu-1/jobs").at(0).body),
            json({{"command", "cat > a.txt"}, {"stdin", "one\ntwo\n"}, {"after", "j8"}}));
  EXPECT_EQ(r["structuredContent"]["job"], "j9");

  env.fake().route("POST", "/v1/workspaces/w1/jobs/**", Reply{204, {}, ""});
  // The server's 204 has no body, so the state in the record is supplied by the command. The slash
  // in the job id is encoded, which keeps "cancel" as the segment right after it.
  r = callOne(env, "quarro_cancel_job", {{"job", "j/9"}});
  EXPECT_EQ(r["structuredContent"]["action"], "cancel_job");
  EXPECT_EQ(r["structuredContent"]["state"], "cancelled");
  EXPECT_EQ(env.fake().requests().back().target, "/v1/workspaces/w1/jobs/j%2F9/cancel");

  env.fake().route("GET", "/v1/workspaces/w1/jobs",
                   jsonReply({{"jobs",
                               {{{"id", "j2"},
                                 {"command", "python train.py --epochs 100 --batch 64 --lr 0.001 --seed 7"},
                                 {"machine_name", "gpu-1"},
                                 {"status", "failed"},
                                 {"exit_code", 2},
                                 {"running_seconds", 3700}},
                                {{"id", "j3"},
                                 {"command", "echo hi"},
                                 {"machine_name", "gpu-1"},
                                 {"status", "queued"},
                                 {"after", "j2"}}}}}));
  r = callOne(env, "quarro_jobs");
  // A long command is cut to its first 47 characters and an ellipsis, 48 in all. 3700 seconds are
  // 61.67 minutes and are shown as 62. The exit code and the running time appear only for the job
  // that has them.
  EXPECT_EQ(text(r),
            "Box has 2 job(s):\n"
            "  j2 — python train.py --epochs 100 --batch 64 --lr 0.… on gpu-1, failed (exit 2), 62 minutes\n"
            "  j3 — echo hi on gpu-1, queued, after j2\n");
  EXPECT_EQ(r["structuredContent"]["jobs"][1], json({{"id", "j3"},
                                                     {"command", "echo hi"},
                                                     {"machine", "gpu-1"},
                                                     {"status", "queued"},
                                                     {"after", "j2"}}));
  env.fake().route("GET", "/v1/workspaces/w1/jobs", jsonReply({{"jobs", json::array()}}));
  EXPECT_EQ(text(callOne(env, "quarro_jobs")), "Box has no jobs.");
}

TEST_F(McpTools, OrganizationsAndPeople) {
  // The two organizations cover both wordings: one owned and made at sign-up, one where the
  // customer is a member. Lab's owner has no name, so the e-mail address stands in for it in the
  // prose and in the record.
  env.fake().route("GET", "/v1/orgs",
                   jsonReply({{"default_org_id", "o1"},
                              {"orgs",
                               {{{"id", "o1"},
                                 {"name", "Ada's"},
                                 {"role", "owner"},
                                 {"signup", true},
                                 {"workspaces", 2},
                                 {"people", 1},
                                 {"owners", {{{"name", "Ada"}}}}},
                                {{"id", "o2"},
                                 {"name", "Lab"},
                                 {"role", "member"},
                                 {"workspaces", 1},
                                 {"people", 4},
                                 {"owners", {{{"email", "bo@example.com"}}}}}}}}));
  auto r = callOne(env, "quarro_organizations");
  EXPECT_EQ(text(r),
            "You are in 2 organization(s):\n"
            "  Ada's — owner, your own (made when you signed up), 2 workspace(s), 1 people\n"
            "  Lab — member, 1 workspace(s) shared with you, 4 people; owned by bo@example.com\n"
            "An owner runs an organization's money, its people and every workspace; a member uses the "
            "workspaces an "
            "owner gave them.\n");
  EXPECT_EQ(r["structuredContent"]["default_organization"], "o1");
  EXPECT_EQ(r["structuredContent"]["organizations"][1]["owners"], json({"bo@example.com"}));

  // With more than one organization to choose from, the listing asks instead of guessing.
  EXPECT_EQ(text(callOne(env, "quarro_people")),
            "the customer is in several organizations (Ada's, Lab) — name the one you mean");
  env.fake().route(
      "GET", "/v1/orgs/o2/people",
      jsonReply(
          {{"role", "member"},
           {"people",
            {{{"name", "Bo"}, {"email", "bo@example.com"}, {"role", "owner"}, {"every_workspace", true}},
             {{"email", "ada@example.com"}, {"role", "member"}, {"you", true}}}}}));
  // Organization names match without regard to case, so "LAB" finds Lab and the request goes to
  // o2.
  r = callOne(env, "quarro_people", {{"organization", "LAB"}});
  EXPECT_EQ(text(r),
            "Lab has 2 people; you are a member there:\n"
            "  Bo <bo@example.com> — owner, every workspace\n"
            "  ada@example.com — member: no workspace yet (you)\n"
            "Only an owner can invite people or change what they can use.\n");
  // The server sent no invitations member, yet the record holds an empty array, so a client
  // needn't tell "none" from "not said".
  EXPECT_EQ(r["structuredContent"]["invitations"], json::array());

  // The role must be spelled exactly, so "Owner" is refused. That answer comes before any question
  // about which organization is meant or who has this address.
  EXPECT_EQ(text(callOne(env, "quarro_set_role", {{"role", "Owner"}, {"email", "x@example.com"}})),
            "role is owner or member");
  env.fake().route(
      "GET", "/v1/orgs/o1/people",
      jsonReply(
          {{"role", "owner"},
           {"people", {{{"sub", "s/2"}, {"name", "Cy"}, {"email", "cy@example.com"}, {"role", "member"}}}}}));
  // No organization is named, yet the call settles on o1, which is both the default and the only
  // one the customer owns. The refusal uses the person's name in its text but asks for the e-mail
  // address as confirmation, since two people can share a name.
  r = callOne(env, "quarro_remove_person", {{"email", "cy@example.com"}});
  EXPECT_EQ(
      text(r),
      "removing Cy from Ada's takes away every workspace of it they can use, their SSH keys and their paired "
      "devices, and what they already copied off a machine does not come back. Ask the customer, then call "
      "again with confirm: \"cy@example.com\"");
  env.fake().route("DELETE", "/v1/orgs/o1/people/*", Reply{204, {}, ""});
  // The confirmation matches once spaces and letter case are ignored.
  r = callOne(env, "quarro_remove_person", {{"email", "cy@example.com"}, {"confirm", " CY@example.com "}});
  EXPECT_EQ(r["structuredContent"]["person"], "cy@example.com");
  EXPECT_EQ(r["structuredContent"]["organization"], "Ada's");
  // The person is addressed by the sub from the people list, not by e-mail, and that value is
  // encoded like the other ids.
  EXPECT_EQ(env.fake().requests().back().target, "/v1/orgs/o1/people/s%2F2");
}

TEST_F(McpTools, SpendWithoutOrganization) {
  // 101 cents an hour is the sum of the two units, 12 and 89. The workspace unit has no name and
  // no size, and the machine is being deleted.
  env.fake().route("GET", "/v1/spend",
                   jsonReply({{"hourly_cents", 101},
                              {"daily_cents", 2400},
                              {"period_to_date_cents", 123456},
                              {"units",
                               {{{"kind", "workspace"}, {"hourly_cents", 12}, {"status", "running"}},
                                {{"kind", "machine"},
                                 {"name", "gpu-1"},
                                 {"size_id", "24x32"},
                                 {"hourly_cents", 89},
                                 {"status", "deleting"}}}}}));
  auto r = callOne(env, "quarro_spend");
  ASSERT_EQ(r["isError"], false) << r;
  // Amounts in cents are printed as dollars with two decimals, so 123456 becomes $1234.56. A unit
  // without a name is called "the workspace itself", and the status "deleting" is shown as paused.
  EXPECT_TRUE(
      text(r).starts_with("Running now: $1.01 an hour.\n"
                          "  the workspace itself — $0.12 an hour (running)\n"
                          "  gpu-1 — $0.89 an hour (paused)\n"
                          "This month so far: $1234.56.\n"))
      << text(r);
  // No cap was sent, so the record has no cap member and says that no budget is enforced. Both
  // sides are parsed, so the order of members does not matter here.
  EXPECT_EQ(
      r["structuredContent"],
      json::parse(
          R"({"hourly_cents":101,"daily_cents":2400,"units":[{"kind":"workspace","hourly_cents":12,"state":"running"},{"kind":"machine","name":"gpu-1","size":"24x32","hourly_cents":89,"state":"paused"}],"period_to_date_cents":123456,"budget_enforced":false})"));
  EXPECT_EQ(env.requests("GET", "/v1/spend").at(0).query, "");
}

TEST_F(McpTools, OfficialSdkClientValidatesEveryStructuredResult) {
  const std::string dir = std::string(QUARRO_SOURCE_DIR) + "/testing/mcp-client";
  // The client is a Node package outside the C++ build, so a machine without it skips the test
  // instead of failing it.
  if (!std::filesystem::exists(dir + "/node_modules/@modelcontextprotocol/sdk")) {
    GTEST_SKIP()
        << "the MCP SDK is not installed: run scripts/install-deps (npm install in testing/mcp-client)";
  }
  env.workspaces(
      {workspace("w1", "Render Box", "render-box", {{"id", "o1"}, {"name", "Acme"}, {"role", "owner"}})});
  env.fake().route("PATCH", "/v1/workspaces/w1", jsonReply(json::object()));
  env.fake().route(
      "GET", "/v1/orgs",
      jsonReply({{"default_org_id", "o1"},
                 {"orgs",
                  {{{"id", "o1"}, {"name", "Acme"}, {"role", "owner"}, {"owners", {{{"name", "Ada"}}}}}}}}));
  env.fake().route("GET", "/v1/orgs/o1/people",
                   jsonReply({{"role", "owner"},
                              {"people",
                               {{{"sub", "s1"},
                                 {"name", "Ada"},
                                 {"email", "ada@example.com"},
                                 {"role", "owner"},
                                 {"you", true},
                                 {"every_workspace", true}},
                                {{"sub", "s2"},
                                 {"name", "Cy"},
                                 {"email", "cy@example.com"},
                                 {"role", "member"},
                                 {"workspaces", json::array()}}}},
                              {"invitations",
                               {{{"email", "bo@example.com"},
                                 {"role", "member"},
                                 {"invited_by", {{"name", "Ada"}}},
                                 {"expires_at", "2026-09-08T00:00:00Z"}}}}}));
  env.fake().route(
      "GET", "/v1/catalog",
      jsonReply(
          {{"base", {{"id", "base"}, {"hourly_cents", 12}, {"hourly_usd", 0.125}}},
           {"sizes", {{{"id", "24x32"}, {"vram_label", "24 GB"}, {"hourly_cents", 89}, {"available", true}}}},
           {"storage_cents_per_gb_month", 8},
           {"shared_cents_per_gb_month", 8}}));
  env.machines("w1", {{{"machine", {{"name", "gpu-1"}, {"size_id", "24x32"}, {"status", "running"}}}}});
  env.fake().route("GET", "/v1/workspaces/w1/jobs",
                   jsonReply({{"jobs",
                               {{{"id", "j1"},
                                 {"command", "true"},
                                 {"machine_name", "gpu-1"},
                                 {"status", "succeeded"},
                                 {"exit_code", 0},
                                 {"running_seconds", 4}}}}}));
  // This reply has a cap and lacks the daily and monthly figures, the reverse of the spend test
  // above, so the schema has to accept both shapes.
  env.fake().route(
      "GET", "/v1/spend",
      jsonReply({{"hourly_cents", 101},
                 {"cap_cents", 5000},
                 {"units", {{{"kind", "workspace"}, {"hourly_cents", 12}, {"status", "running"}}}}}));
  env.fake().route("GET", "/v1/docs", jsonReply({{"docs", {{{"slug", "storage"}, {"title", "Files"}}}}}));
  // The 501 must not turn into a tool error: quarro_invoices is in the list of calls, and all but
  // the last have to succeed with a record.
  env.fake().route("GET", "/v1/workspaces/w1/billing", jsonReply({{"error", "later"}}, 501));
  // Version 2 is already complete, so waiting for a snapshot can end at once. The finished job and
  // the running machine and workspace do the same for the other waits.
  env.fake().route("GET", "/v1/workspaces/w1/environment",
                   jsonReply({{"versions", {{{"version", 2}, {"completed", true}}}}}));
  env.fake().route("GET", "/v1/catalog/apps",
                   jsonReply({{"apps", {{{"id", "torch"}, {"name", "PyTorch"}}}}}));
  env.fake().route("GET", "/v1/workspaces/w1/applications",
                   jsonReply({{"rows", {{{"id", "torch"}, {"name", "PyTorch"}, {"state", "unsaved"}}}},
                              {"unsaved", {"torch"}},
                              {"capable", true}}));
  env.fake().route("GET", "/v1/docs/storage",
                   jsonReply({{"slug", "storage"}, {"title", "Files"}, {"body", "# Files\n"}}));
  env.fake().route("GET", "/v1/workspaces/w1/jobs/j1",
                   jsonReply({{"id", "j1"},
                              {"command", "true"},
                              {"machine_name", "gpu-1"},
                              {"status", "succeeded"},
                              {"exit_code", 0},
                              {"running_seconds", 4}}));
  env.fake().route("POST", "/v1/workspaces/w1/machines/gpu-1/jobs",
                   jsonReply({{"id", "j2"}, {"status", "queued"}, {"machine_name", "gpu-1"}}));
  env.fake().route("POST", "/v1/workspaces/w1/jobs/j2/cancel", Reply{204, {}, ""});
  env.fake().route("POST", "/v1/workspaces/w1/machines/gpu-1/pause", Reply{204, {}, ""});
  env.fake().route("PUT", "/v1/workspaces/w1/budget", Reply{204, {}, ""});
  env.fake().route("PATCH", "/v1/workspaces/w1/environment/2",
                   jsonReply({{"version", 2}, {"description", "x"}}));
  env.fake().route("POST", "/v1/workspaces/w1/environment",
                   jsonReply({{"version", {{"version", 3}}}, {"description", "y"}}));
  env.fake().route("POST", "/v1/workspaces",
                   jsonReply({{"id", "w9"}, {"name", "New"}, {"status", "pending_payment"}}));
  env.runtime("w1", {{"workstation", {{"id", "w1"}, {"name", "Render Box"}, {"status", "running"}}}});
  env.fake().route("POST", "/v1/workspaces/w1/machines",
                   jsonReply({{"machine", {{"name", "gpu-2"}, {"size_id", "24x32"}, {"storage_gb", 100}}}}));
  env.fake().route("DELETE", "/v1/workspaces/w1", Reply{204, {}, ""});
  env.fake().route("POST", "/v1/workspaces/w1/pause", Reply{204, {}, ""});
  env.fake().route("POST", "/v1/workspaces/w1/machines/gpu-1/resume", Reply{204, {}, ""});
  env.fake().route("DELETE", "/v1/workspaces/w1/machines/gpu-1", Reply{204, {}, ""});
  env.fake().route(
      "POST", "/v1/workspaces/w1/applications/operations",
      jsonReply({{"id", "op1"}, {"verb", "install"}, {"status", "queued"}, {"plan", {"torch"}}}));
  env.fake().route(
      "POST", "/v1/orgs/o1/invitations",
      jsonReply({{"email", "dee@example.com"}, {"role", "owner"}, {"expires_at", "2026-09-08T00:00:00Z"}}));
  env.fake().route("PUT", "/v1/orgs/o1/people/s2/role", Reply{204, {}, ""});
  env.fake().route("PUT", "/v1/orgs/o1/people/s2/workspaces", Reply{204, {}, ""});
  env.fake().route("DELETE", "/v1/orgs/o1/people/s2", Reply{204, {}, ""});
  env.fake().route("POST", "/v1/orgs/o1/transfer", Reply{204, {}, ""});
  // The remote tools reach the box through a stand-in ssh that prints one line.
  std::filesystem::create_directories(env.home() + "/.quarro");
  std::ofstream(env.home() + "/.quarro/ssh_config") << "Host render-box.ws.example\nHost gpu-1\n";
  const std::string ssh = env.binDir() + "/ssh";
  // The script reads its whole input before it prints, so a tool that sends file content through
  // ssh does not meet a closed pipe. Both streams here are temporaries and close at the end of
  // their statement, so the files are complete before anything runs.
  std::ofstream(ssh) << "#!/bin/sh\ncat > /dev/null\necho hello\n";
  // A newly written file is not executable, and the script has to be run as a program.
  std::filesystem::permissions(ssh, std::filesystem::perms::owner_all);
  // json::array is spelled out because a braced list of pairs that each start with a string would
  // turn into one object keyed by tool name, which can't hold quarro_wait several times. The
  // server's replies are fixed, so later calls still find gpu-1 and Cy after the calls that delete
  // them.
  json calls = json::array(
      {json::array({"quarro_workspaces", json::object()}),
       json::array({"quarro_organizations", json::object()}),
       json::array({"quarro_people", json::object()}),
       json::array({"quarro_prices", json::object()}),
       json::array({"quarro_machines", json::object()}),
       json::array({"quarro_jobs", json::object()}),
       json::array({"quarro_spend", json::object()}),
       json::array({"quarro_topics", json::object()}),
       json::array({"quarro_invoices", json::object()}),
       json::array({"quarro_applications", json::object()}),
       json::array({"quarro_wait", {{"for", "snapshot"}}}),
       json::array({"quarro_rename_workspace", {{"name", "Studio"}}}),
       json::array({"quarro_explain", {{"topic", "storage"}}}),
       json::array({"quarro_job_log", {{"job", "j1"}}}),
       json::array({"quarro_wait", {{"for", "job"}, {"job", "j1"}}}),
       json::array({"quarro_wait", {{"for", "machine"}, {"machine", "gpu-1"}}}),
       json::array({"quarro_exec", {{"command", "echo hello"}}}),
       json::array({"quarro_read_file", {{"path", "a.txt"}}}),
       json::array({"quarro_write_file", {{"path", "a.txt"}, {"content", "x"}}}),
       json::array({"quarro_create_workspace", {{"name", "New"}}}),
       json::array({"quarro_pause_machine", {{"machine", "gpu-1"}}}),
       json::array({"quarro_submit_job", {{"machine", "gpu-1"}, {"command", "true"}}}),
       json::array({"quarro_cancel_job", {{"job", "j2"}}}),
       json::array({"quarro_describe_environment", {{"version", 2}, {"description", "x"}}}),
       json::array({"quarro_promote_environment", {{"description", "y"}}}),
       json::array({"quarro_set_budget", {{"monthly_usd", 10}}}),
       json::array({"quarro_pause_workspace", json::object()}),
       json::array({"quarro_resume_workspace", json::object()}),
       json::array({"quarro_resume_machine", {{"machine", "gpu-1"}}}),
       json::array({"quarro_delete_machine", {{"machine", "gpu-1"}, {"confirm", "gpu-1"}}}),
       json::array({"quarro_install_applications", {{"apps", {"torch"}}}}),
       json::array({"quarro_invite", {{"email", "dee@example.com"}, {"role", "owner"}}}),
       json::array({"quarro_set_role", {{"email", "cy@example.com"}, {"role", "member"}}}),
       json::array({"quarro_set_workspace_access", {{"email", "cy@example.com"}, {"add", {"render-box"}}}}),
       json::array({"quarro_remove_person", {{"email", "cy@example.com"}, {"confirm", "cy@example.com"}}}),
       json::array(
           {"quarro_transfer_ownership", {{"email", "cy@example.com"}, {"confirm", "cy@example.com"}}}),
       json::array({"quarro_wait", {{"for", "workspace"}}}),
       json::array({"quarro_wait", {{"for", "applications"}}}),
       json::array({"quarro_attach_machine", {{"name", "gpu-2"}, {"size", "24x32"}}}),
       json::array({"quarro_delete_workspace", {{"confirm", "render box"}}}),
       json::array({"quarro_delete_workspace", json::object()})});
  // Runs Node instead of quarro. The script is told where the tool is and gets the calls as one
  // JSON argument, then starts the tool itself, so the real client does the handshake and checks
  // the records against the schemas.
  auto res = env.run({dir + "/client.mjs", testing::toolPath(), calls.dump()},
                     ToolOptions{.program = std::string("/usr/bin/node")});
  ASSERT_EQ(res.status, 0) << res.err;
  auto report = json::parse(res.out);
  // Checked before the report is read further, because a client that failed as a whole has no call
  // results to compare.
  ASSERT_FALSE(report.contains("error")) << report;
  EXPECT_EQ(report["server"], json({{"name", "quarro"}, {"version", "3.11.0"}}));
  EXPECT_EQ(report["tools"].size(), 36u);
  // Fatal, since the loop below pairs results with calls by position.
  ASSERT_EQ(report["calls"].size(), calls.size());
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const auto& c = report["calls"][i];
    EXPECT_EQ(c["ok"], true) << c;
    // Every call but the refused delete succeeds and carries a record the client checked.
    bool refused = i + 1 == calls.size();
    // The last call deletes the workspace without confirm, so it must come back as an error result
    // and carry no record. "ok" is still true for it: a refusal is a well-formed answer, not a
    // broken call.
    EXPECT_EQ(c["result"]["isError"], refused) << c;
    EXPECT_EQ(c["result"].contains("structuredContent"), !refused) << c;
  }
  // The results are found by position: 0 is quarro_workspaces and 11 is quarro_rename_workspace. A
  // call inserted before them moves these numbers.
  EXPECT_EQ(report["calls"][0]["result"]["structuredContent"]["workspaces"][0]["organization"], "Acme");
  EXPECT_EQ(report["calls"][11]["result"]["structuredContent"]["action"], "rename_workspace");
  // The label was built from the name and version that the client sent in its own handshake, which
  // shows that a real initialize reaches the requests to the server.
  EXPECT_EQ(env.requests("PATCH", "/v1/workspaces/w1").at(0).header("X-Quarro-Agent"), "sdk-test/1.0.0");
}

}  // namespace
}  // namespace quarro::cli
