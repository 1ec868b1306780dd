// Drives `quarro mcp` through the official MCP SDK client: initialize, list the tools, then call each
// tool named on the command line. The SDK checks every structuredContent against the tool's outputSchema.
// Usage: node client.mjs <quarro binary> '<json list of [name, arguments]>'
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [tool, callsText] = process.argv.slice(2);
const calls = JSON.parse(callsText ?? "[]");

const transport = new StdioClientTransport({ command: tool, args: ["mcp"], env: { ...process.env }, stderr: "ignore" });
const client = new Client({ name: "sdk-test", version: "1.0.0" });
const report = { calls: [] };
try {
  await client.connect(transport);
  report.server = client.getServerVersion();
  report.instructions = client.getInstructions();
  const { tools } = await client.listTools();
  report.tools = tools.map((t) => t.name);
  for (const [name, args] of calls) {
    try {
      const result = await client.callTool({ name, arguments: args });
      report.calls.push({ name, ok: true, result });
    } catch (err) {
      report.calls.push({ name, ok: false, error: String(err?.message ?? err) });
    }
  }
} catch (err) {
  report.error = String(err?.message ?? err);
} finally {
  await client.close().catch(() => {});
}
process.stdout.write(JSON.stringify(report) + "\n");
