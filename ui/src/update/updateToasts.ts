// The update flow's toasts: the lasting offer with its install action, the message that other
// programs still use the executable, and the failure message.
import { toast } from 'sonner';

export const OFFER_TOAST_ID = 'update-offer';
export const HELD_TOAST_ID = 'update-held';
export const FAILED_TOAST_ID = 'install-failed';
const MESSAGE_MS = 15_000;

export const offerText = (version: string) => `Update ${version} available`;
export const waitingText = (version: string) => `Update ${version} installs when the sync finishes`;
export const heldText = 'Quit Claude Desktop and any other AI app using Korvane, then install.';
export const failedText = (running: string) =>
  `The update could not be installed. You're still on version ${running}.`;

/** Shows (or replaces) the offer; pressing its action keeps it open and calls `onInstall`. */
export function showOffer(text: string, onInstall: () => void): void {
  toast(text, {
    id: OFFER_TOAST_ID,
    duration: Infinity,
    dismissible: false,
    action: {
      label: 'Install & restart',
      onClick: (event) => {
        event.preventDefault();
        onInstall();
      },
    },
  });
}

export function dismissOffer(): void {
  toast.dismiss(OFFER_TOAST_ID);
}

export function showHeld(): void {
  toast.warning(heldText, { id: HELD_TOAST_ID, duration: MESSAGE_MS });
}

export function showInstallFailed(running: string): void {
  toast.error(failedText(running), { id: FAILED_TOAST_ID, duration: MESSAGE_MS });
}
