// The bar under the title bar that asks to reconnect when the registered entry is out of date.
import { Button } from '@/components/Button';
import { errorText } from '@/lib/errors';
import { useAssistantConnection } from './useAssistantConnection';

export function StaleConnectionBanner() {
  const { status, connect } = useAssistantConnection();
  const s = status.data;
  if (!s || s.claude.kind !== 'Stale') return null;
  return (
    <div
      role="status"
      className="flex shrink-0 flex-wrap items-center gap-3 border-b border-border bg-muted px-4 py-2 text-sm"
    >
      <span className="min-w-0 flex-1">
        Your Claude connection is out of date. Reconnect to point Claude Desktop at this copy of the app.
      </span>
      <Button size="small" disabled={connect.isPending || !!s.exeProblem} onClick={() => connect.mutate()}>
        Reconnect
      </Button>
      {connect.isError ? <span role="alert" className="text-destructive">{errorText(connect.error)}</span> : null}
    </div>
  );
}
