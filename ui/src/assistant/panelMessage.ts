// The one message the AI-connection panel shows, and whether the configuration was left as it was.
import { isAppError } from '@/lib/errors';
import type { AssistantConnectionStatus } from '@/lib/types';

export interface PanelMessage {
  text: string;
  untouched: boolean;
}

/** The kinds of failure after which the configuration file may have been written. */
const MAY_HAVE_WRITTEN = new Set(['Io', 'VerifyFailed']);

export function actionFailure(connectError: unknown, disconnectError: unknown) {
  const failure = connectError ?? disconnectError ?? null;
  return isAppError(failure) ? failure : null;
}

export function panelMessage(
  status: AssistantConnectionStatus,
  failure: { kind: string; message: string } | null,
): PanelMessage | null {
  if (failure) return { text: failure.message, untouched: !MAY_HAVE_WRITTEN.has(failure.kind) };
  if (status.claude.kind === 'Malformed') {
    return { text: `The Claude Desktop config is not usable: ${status.claude.reason ?? ''}`, untouched: true };
  }
  if (status.claude.kind === 'NameTaken') {
    return {
      text: `Claude Desktop already has an entry named "${status.entryName}" that is not Korvane's.`,
      untouched: true,
    };
  }
  return null;
}

export function quitStep(userAgent: string): string {
  return userAgent.includes('Mac')
    ? 'Quit Claude completely: Claude menu, then Quit, or press \u2318Q. Closing the window is not enough.'
    : 'Quit Claude completely from the tray icon. Closing the window is not enough.';
}
