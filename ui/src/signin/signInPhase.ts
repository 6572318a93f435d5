// The sign-in state machine that AppShell holds and feeds to SignInCard.
import { errorText } from '@/lib/errors';

export type SignInPhase = 'idle' | 'waiting' | 'finishing';

export interface SignInState {
  phase: SignInPhase;
  error: string | null;
  expired: boolean;
}

export const initialSignIn: SignInState = { phase: 'idle', error: null, expired: false };

export type SignInTrigger =
  | { type: 'pressed' }
  | { type: 'startFailed'; failure: unknown }
  | { type: 'loginDone' }
  | { type: 'loginFailed'; payload: unknown }
  | { type: 'loginCancelled' }
  | { type: 'authExpired' }
  | { type: 'authSignedOut' }
  | { type: 'finished' };

export function signInReducer(state: SignInState, t: SignInTrigger): SignInState {
  switch (t.type) {
    case 'pressed':
      return { phase: 'waiting', error: null, expired: false };
    case 'startFailed':
      return { ...state, phase: 'idle', error: errorText(t.failure) };
    case 'loginDone':
      return { phase: 'finishing', error: null, expired: false };
    case 'loginFailed':
      return { ...state, phase: 'idle', error: errorText(t.payload) };
    case 'loginCancelled':
      return { ...state, phase: 'idle' };
    case 'authExpired':
      return { ...state, phase: 'idle', expired: true };
    case 'authSignedOut':
      return { ...state, phase: 'idle', expired: false };
    case 'finished':
      return state.phase === 'finishing' ? { ...state, phase: 'idle' } : state;
  }
}

/** Profile retry: only "Cancelled" app errors, at most 3 retries, 300 ms apart. */
export function retryProfile(failureCount: number, error: unknown): boolean {
  const kind = (error as { kind?: unknown } | null)?.kind;
  return (
    typeof error === 'object' && error !== null && kind === 'Cancelled' &&
    typeof (error as { message?: unknown }).message === 'string' && failureCount < 3
  );
}

export const PROFILE_RETRY_DELAY_MS = 300;
