// The version being installed, kept in local storage across the restart, and the check at the
// next start that tells whether that install took.
import { isGreaterVersion } from './versions';

export const INSTALLING_VERSION_KEY = 'installing-version';

/** Remembers the version about to be installed; a storage failure throws. */
export function storeInstallingVersion(storage: () => Storage, version: string): void {
  storage().setItem(INSTALLING_VERSION_KEY, version);
}

/** Forgets the stored version; storage failures are ignored. */
export function clearInstallingVersion(storage: () => Storage): void {
  try {
    storage().removeItem(INSTALLING_VERSION_KEY);
  } catch {
    // Nothing stored can be read back either.
  }
}

/**
 * Reads and removes the stored version. True when the install it names did not take: the
 * stored version is greater than the `running` one. A storage failure or no value is false.
 */
export function installDidNotTake(storage: () => Storage, running: string): boolean {
  let stored: string | null;
  try {
    const s = storage();
    stored = s.getItem(INSTALLING_VERSION_KEY);
    if (stored === null) return false;
    s.removeItem(INSTALLING_VERSION_KEY);
  } catch {
    return false;
  }
  return isGreaterVersion(stored, running);
}
