// Which toast, if any, the result of a sign-out raises.
import type { SignOutResult } from '@/lib/types';

export interface ToastNotice {
  kind: 'error' | 'warning';
  text: string;
}

export function signOutToast(deleteData: boolean, result: SignOutResult): ToastNotice | null {
  if (deleteData && !result.dataDeleted) {
    const base = 'Signed out, but your synced data was not deleted.';
    return { kind: 'error', text: result.message ? `${base} ${result.message}` : base };
  }
  if (result.message) return { kind: 'warning', text: result.message };
  return null;
}
