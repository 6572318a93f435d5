// Starts the MCP server that Claude Desktop's configuration names, as Claude
// Desktop would, through the MCP TypeScript SDK client, and prints the text
// of one tool call on standard output:
//   node configured_server.mjs CONFIG ENTRY TOOL ARGS_JSON
// The server inherits this process's environment (HOME) and the entry's env.
import { readFileSync } from 'node:fs';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const [configPath, entryName, tool, argsJson] = process.argv.slice(2);
if (!configPath || !entryName || !tool) {
  console.error('usage: node configured_server.mjs CONFIG ENTRY TOOL ARGS_JSON');
  process.exit(2);
}

const entry = JSON.parse(readFileSync(configPath, 'utf8')).mcpServers?.[entryName];
if (!entry || typeof entry.command !== 'string') {
  console.error(`no server entry ${entryName} in ${configPath}`);
  process.exit(1);
}

const transport = new StdioClientTransport({
  command: entry.command,
  args: entry.args ?? [],
  env: { ...process.env, ...(entry.env ?? {}) },
  stderr: 'inherit',
});
const client = new Client({ name: 'korvane-journey', version: '1.0.0' });
const timer = setTimeout(() => {
  console.error('the MCP server did not answer within 30 s');
  process.exit(1);
}, 30000);
await client.connect(transport);
const result = await client.callTool({ name: tool, arguments: JSON.parse(argsJson ?? '{}') });
await client.close();
clearTimeout(timer);
if (result.isError) {
  console.error(JSON.stringify(result));
  process.exit(1);
}
process.stdout.write(result.content[0].text);
