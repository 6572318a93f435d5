// The AI-connection status (shared through the cache) and this caller's own connect and
// disconnect actions; either action refetches the status when it ends.
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import * as commands from '@/lib/commands';
import { assistantConnectionKey, refetch } from '@/lib/queryKeys';

export function useAssistantConnection() {
  const client = useQueryClient();
  const status = useQuery({ queryKey: assistantConnectionKey, queryFn: commands.aiConnectionStatus });
  const onSettled = () => refetch(client, assistantConnectionKey);
  const connect = useMutation({ mutationFn: commands.connectClaudeDesktop, onSettled });
  const disconnect = useMutation({ mutationFn: commands.disconnectClaudeDesktop, onSettled });
  return { status, connect, disconnect };
}
