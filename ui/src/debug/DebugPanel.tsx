// The collapsible card at the end of the main screen: token details, a forced refresh, the
// sync bookkeeping and the update controls.
import * as Collapsible from '@radix-ui/react-collapsible';
import { useMutation, useQueryClient } from '@tanstack/react-query';
import { ChevronRight } from 'lucide-react';
import { useState } from 'react';
import { Alert } from '@/components/Alert';
import { Button } from '@/components/Button';
import { Card } from '@/components/Card';
import { refreshToken } from '@/lib/commands';
import { errorText } from '@/lib/errors';
import { authStatusKey } from '@/lib/queryKeys';
import type { AuthStatus, SyncStatus } from '@/lib/types';
import { UpdateDebugSection } from '@/update/UpdateDebugSection';
import type { UpdateState } from '@/update/useUpdater';
import { localDateTime } from './localTime';
import { SyncDebugSection } from './SyncDebugSection';

interface DebugPanelProps {
  status: AuthStatus;
  sync: SyncStatus | undefined;
  update: UpdateState;
}

export function DebugPanel({ status, sync, update }: DebugPanelProps) {
  const client = useQueryClient();
  const [open, setOpen] = useState(false);
  const refresh = useMutation({
    mutationFn: refreshToken,
    onSuccess: (reply) => client.setQueryData(authStatusKey, reply),
  });

  return (
    <Card className="shrink-0">
      <Collapsible.Root open={open} onOpenChange={setOpen} className="flex flex-col gap-3">
        <Collapsible.Trigger className="inline-flex cursor-pointer items-center gap-1 self-start rounded-full font-heading text-sm font-semibold focus-visible:outline-2 focus-visible:outline-offset-[3px] focus-visible:outline-ring/50">
          <ChevronRight aria-hidden className={`size-4 transition-transform ${open ? 'rotate-90' : ''}`} />
          Debug
        </Collapsible.Trigger>
        <Collapsible.Content className="flex flex-col gap-2 text-sm text-muted-foreground">
          <p>
            Token expires:{' '}
            <span data-testid="token-expiry">{status.expires_at ? localDateTime(status.expires_at) : 'unknown'}</span>
          </p>
          <p>
            Client ID: <span data-testid="client-id">{status.client_id ?? 'unknown'}</span>
          </p>
          <Button
            size="small"
            variant="outline"
            className="self-start"
            disabled={refresh.isPending}
            onClick={() => refresh.mutate()}
          >
            Refresh token
          </Button>
          {refresh.isError ? <Alert>{errorText(refresh.error)}</Alert> : null}
          {sync ? <SyncDebugSection sync={sync} /> : null}
          <UpdateDebugSection update={update} />
        </Collapsible.Content>
      </Collapsible.Root>
    </Card>
  );
}
