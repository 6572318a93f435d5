// The event names the UI listens to, and the subscription rule every view follows: register on
// mount, remove on unmount, and remove at once a registration that resolves after unmount.
import { useEffect, useRef } from 'react';
import { listen, type Unlisten } from './bridge';

export const appEvents = {
  loginDone: 'login://done',
  loginFailed: 'login://failed',
  loginCancelled: 'login://cancelled',
  authExpired: 'auth://expired',
  authSignedOut: 'auth://signed-out',
  syncStarted: 'sync://started',
  syncProgress: 'sync://progress',
  syncFinished: 'sync://finished',
} as const;

export type AppEventName = (typeof appEvents)[keyof typeof appEvents];

export type EventHandlers = Partial<Record<AppEventName, (payload: unknown) => void>>;

/**
 * Registers `handlers` while `subscribe` is active and returns the function that removes
 * them all. Removers that arrive after removal are called at once.
 */
export function subscribeAll(handlers: EventHandlers): () => void {
  let closed = false;
  const removers: Unlisten[] = [];
  for (const [name, handler] of Object.entries(handlers)) {
    if (!handler) continue;
    listen<unknown>(name, (payload) => {
      if (!closed) handler(payload);
    }).then(
      (remove) => {
        if (closed) remove();
        else removers.push(remove);
      },
      (e: unknown) => console.error('Could not listen to', name, e),
    );
  }
  return () => {
    closed = true;
    for (const remove of removers.splice(0)) remove();
  };
}

/**
 * Subscribes for the lifetime of the calling component. The handlers are read through a ref,
 * so they always see the component's latest state.
 */
export function useAppEvents(handlers: EventHandlers, onUnmount?: () => void): void {
  const ref = useRef(handlers);
  ref.current = handlers;
  const unmountRef = useRef(onUnmount);
  unmountRef.current = onUnmount;
  useEffect(() => {
    const wrapped: EventHandlers = {};
    for (const name of Object.keys(ref.current) as AppEventName[]) {
      wrapped[name] = (payload) => ref.current[name]?.(payload);
    }
    const stop = subscribeAll(wrapped);
    return () => {
      stop();
      unmountRef.current?.();
    };
  }, []);
}
