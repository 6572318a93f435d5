// The one module that touches the native bridge `window.__KORVANE__`, which the desktop shell
// installs before any page script runs. Everything else in the UI imports from here.

export interface KorvaneNative {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
}

declare global {
  interface Window {
    __KORVANE__?: KorvaneNative;
  }
}

export type Unlisten = () => void;

/** What the shell's updater check returns when a newer version is offered. */
export interface UpdateInfo {
  version: string;
  currentVersion: string;
  notes: string | null;
  pubDate: string | null;
}

function native(): KorvaneNative {
  const bridge = window.__KORVANE__;
  if (!bridge) {
    throw new Error('The desktop bridge is not available.');
  }
  return bridge;
}

/** Invokes a command; rejects with the failed reply's value (an AppError object or a text). */
export function invoke<T>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  try {
    return native().invoke(cmd, args) as Promise<T>;
  } catch (e) {
    return Promise.reject(e);
  }
}

/** Registers a listener; resolves to the function that removes it. */
export function listen<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  try {
    return native().listen(event, (payload) => handler(payload as T));
  } catch (e) {
    return Promise.reject(e);
  }
}

/** The application's version text, e.g. "0.2.1". */
export function appVersion(): Promise<string> {
  return invoke<string>('shell:app_version');
}

/** Opens an http, https, mailto or tel URL in the default browser. */
export function openUrl(url: string): Promise<void> {
  return invoke<null>('shell:open_url', { url }).then(() => undefined);
}

/** Starts moving the window with the pointer (called on a press in the drag region). */
export function startDragging(): Promise<void> {
  return invoke<null>('shell:start_dragging').then(() => undefined);
}

/** Restarts the application process. */
export function restartApp(): Promise<void> {
  return invoke<null>('shell:restart').then(() => undefined);
}

/** Asks the update server for a newer version; null when the running one is the newest. */
export function checkForUpdate(): Promise<UpdateInfo | null> {
  return invoke<UpdateInfo | null>('shell:updater_check');
}

/** Downloads, verifies and installs the given version. */
export function installUpdate(version: string): Promise<void> {
  return invoke<null>('shell:updater_install', { version }).then(() => undefined);
}
