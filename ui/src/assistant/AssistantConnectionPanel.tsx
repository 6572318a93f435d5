// The body of the AI-connection dialog: the state of Claude Desktop's configuration, the one
// action that fits it, what happened after a failure, and the snippets for manual setup.
import * as Collapsible from '@radix-ui/react-collapsible';
import { ChevronRight } from 'lucide-react';
import { Alert, Status } from '@/components/Alert';
import { Button } from '@/components/Button';
import { openUrl } from '@/lib/bridge';
import { errorText } from '@/lib/errors';
import { actionFailure, panelMessage, quitStep } from './panelMessage';
import { SnippetBox } from './SnippetBox';
import { useAssistantConnection } from './useAssistantConnection';

export const CLAUDE_DOWNLOAD_URL = 'https://claude.ai/download';

export function AssistantConnectionPanel() {
  const { status, connect, disconnect } = useAssistantConnection();

  if (status.isError) return <Alert>{errorText(status.error)}</Alert>;
  if (!status.data) return <Status>Checking Claude Desktop…</Status>;

  const s = status.data;
  const kind = s.claude.kind;
  const busy = connect.isPending || disconnect.isPending;
  const failure = actionFailure(connect.error, disconnect.error);
  const message = panelMessage(s, failure);
  const actionButton = (label: string) => (
    <Button className="self-start" disabled={busy || !!s.exeProblem} onClick={() => connect.mutate()}>
      {label}
    </Button>
  );
  const backupPath = connect.data?.backupPath ?? null;

  return (
    <div className="flex flex-col gap-4 text-sm">
      <section className="flex flex-col gap-3">
        <h3 className="font-heading font-semibold">Claude Desktop</h3>
        {s.exeProblem ? <Alert>{s.exeProblem}</Alert> : null}
        {kind === 'ClaudeNotInstalled' ? (
          <>
            <p>Install Claude Desktop, open it once, come back and press Connect.</p>
            <Button
              variant="outline"
              className="self-start"
              onClick={() => openUrl(CLAUDE_DOWNLOAD_URL).catch(() => {})}
            >
              Download Claude Desktop
            </Button>
          </>
        ) : null}
        {kind === 'NotConnected' && !message ? actionButton('Connect') : null}
        {kind === 'Stale' ? (
          <>
            <p>Your Claude connection is out of date. Reconnect to point Claude Desktop at this copy of the app.</p>
            {actionButton('Reconnect')}
          </>
        ) : null}
        {kind === 'Connected' ? (
          <>
            <p>Connected. One more step: restart Claude Desktop.</p>
            <ol className="list-decimal space-y-1 pl-5">
              <li>{quitStep(navigator.userAgent)}</li>
              <li>Open Claude Desktop again.</li>
            </ol>
            {backupPath ? (
              <p className="text-muted-foreground">
                Your previous config was saved to <code className="break-all font-mono text-xs">{backupPath}</code>
              </p>
            ) : null}
            <Button variant="outline" className="self-start" disabled={busy} onClick={() => disconnect.mutate()}>
              Disconnect
            </Button>
          </>
        ) : null}
        {message ? (
          <div role="alert" className="flex flex-col gap-1 text-destructive">
            <p>{message.text}</p>
            {message.untouched ? <p>Nothing was changed.</p> : null}
          </div>
        ) : null}
        {failure && kind === 'NotConnected' ? actionButton('Try again') : null}
      </section>
      {!s.hasData ? (
        <p className="text-muted-foreground">Claude won't see any data until you've run a sync.</p>
      ) : null}
      {message || kind === 'ClaudeNotInstalled' ? <SnippetBox text={s.snippet} /> : null}
      <Collapsible.Root className="flex flex-col gap-2">
        <Collapsible.Trigger className="group inline-flex cursor-pointer items-center gap-1 self-start rounded-full font-medium focus-visible:outline-2 focus-visible:outline-offset-[3px] focus-visible:outline-ring/50">
          <ChevronRight aria-hidden className="size-4 transition-transform group-data-[state=open]:rotate-90" />
          Other AI clients
        </Collapsible.Trigger>
        <Collapsible.Content className="flex flex-col gap-2">
          <p className="text-muted-foreground">
            For Claude Code, Cursor and others, add this to the client's MCP config. The app does not edit those files.
          </p>
          <SnippetBox text={s.snippet} />
        </Collapsible.Content>
      </Collapsible.Root>
    </div>
  );
}
