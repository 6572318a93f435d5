// The update flow outside React: the start-up checks, single-flight update checks, the offer,
// one install at a time with the wait for a running sync, and the failure path. Everything
// runs on the page's one thread; the shell's updater does the network and file work.
import {
  appVersion,
  checkForUpdate,
  installUpdate,
  listen,
  restartApp,
  type UpdateInfo,
} from '@/lib/bridge';
import { syncStatus, updateHolders } from '@/lib/commands';
import { appEvents } from '@/lib/events';
import { clearInstallingVersion, installDidNotTake, storeInstallingVersion } from './installingVersion';
import {
  dismissOffer,
  offerText,
  showHeld,
  showInstallFailed,
  showOffer,
  waitingText,
} from './updateToasts';

export type CheckResult = 'up-to-date' | 'found' | 'failed';

export const CHECK_PERIOD_MS = 21_600_000;

const storage = () => window.localStorage;

export class UpdateFlow {
  /** The offered update; the shell keeps nothing per offer, so there is nothing to close. */
  private offered: UpdateInfo | null = null;
  private checking: Promise<CheckResult> | null = null;
  private installing = false;
  private mounted = false;
  private endWait: (() => void) | null = null;
  private timer: ReturnType<typeof setInterval> | undefined;

  constructor(private readonly setAvailable: (version: string | null) => void) {}

  start(): void {
    this.mounted = true;
    appVersion().then(
      (running) => {
        if (installDidNotTake(storage, running)) showInstallFailed(running);
      },
      () => {},
    );
    void this.checkNow();
    this.timer = setInterval(() => void this.checkNow(), CHECK_PERIOD_MS);
  }

  stop(): void {
    this.mounted = false;
    this.endWait?.();
    clearInterval(this.timer);
  }

  /** Resolves "found" during an install; otherwise joins the check in progress or starts one. */
  readonly checkNow = (): Promise<CheckResult> => {
    if (this.installing) return Promise.resolve('found');
    if (!this.checking) {
      this.checking = this.check().finally(() => {
        this.checking = null;
      });
    }
    return this.checking;
  };

  private async check(): Promise<CheckResult> {
    try {
      const update = await checkForUpdate();
      // No update: an offer already shown stays.
      if (!update) return 'up-to-date';
      // The install that started meanwhile keeps its own update.
      if (this.installing) return 'found';
      this.offered = update;
      this.setAvailable(update.version);
      showOffer(offerText(update.version), this.install);
      return 'found';
    } catch (e) {
      console.error('Update check failed', e);
      return 'failed';
    }
  }

  /** The offer's action. Does nothing without an offer or while an install runs. */
  readonly install = async (): Promise<void> => {
    const update = this.offered;
    if (!update || this.installing) return;
    this.installing = true;
    let installed = false;
    try {
      const wait = await this.waitForSync(update.version);
      if (wait === 'unmounted') return;
      if (wait === 'waited') showOffer(offerText(update.version), this.install);
      if ((await updateHolders()) === true) {
        showHeld();
        return;
      }
      storeInstallingVersion(storage, update.version);
      // The shell downloads, verifies and installs in this one step.
      await installUpdate(update.version);
      installed = true;
      await restartApp();
    } catch (e) {
      console.error('Install failed', e);
      // A failed restart leaves the new version on disk for the next start.
      if (!installed) await this.installFailed(update);
    } finally {
      this.installing = false;
    }
  };

  private async installFailed(update: UpdateInfo): Promise<void> {
    let running: string;
    try {
      running = await appVersion();
    } catch {
      running = update.currentVersion;
    }
    showInstallFailed(running);
    clearInstallingVersion(storage);
    dismissOffer();
    this.offered = null;
    this.setAvailable(null);
  }

  /**
   * Returns once no sync runs: "idle" when none ran, "waited" after showing the waiting text,
   * "unmounted" when the hook went away meanwhile. The listener is in place before the first
   * status query, so a sync that ends between a query and the wait is not missed.
   */
  private async waitForSync(version: string): Promise<'idle' | 'waited' | 'unmounted'> {
    let finished = false;
    let wake: (() => void) | null = null;
    const unlisten = await listen(appEvents.syncFinished, () => {
      finished = true;
      wake?.();
    });
    try {
      let waited = false;
      for (;;) {
        finished = false;
        const status = await syncStatus();
        if (!this.mounted) return 'unmounted';
        if (!status.running) return waited ? 'waited' : 'idle';
        if (!waited) {
          waited = true;
          showOffer(waitingText(version), this.install);
        }
        if (!finished) {
          await new Promise<void>((resolve) => {
            wake = resolve;
            this.endWait = resolve;
          });
          wake = null;
          this.endWait = null;
        }
        if (!this.mounted) return 'unmounted';
      }
    } finally {
      unlisten();
    }
  }
}
