// The debug panel's update block: the running version and a button that checks by hand.
import { useEffect, useRef, useState } from 'react';
import { Alert, Status } from '@/components/Alert';
import { Button } from '@/components/Button';
import { appVersion } from '@/lib/bridge';
import type { CheckResult, UpdateState } from './useUpdater';

type VersionLine = { state: 'pending' } | { state: 'known'; version: string } | { state: 'unknown' };

export function UpdateDebugSection({ update }: { update: UpdateState }) {
  const [version, setVersion] = useState<VersionLine>({ state: 'pending' });
  const [result, setResult] = useState<CheckResult | null>(null);
  const [checking, setChecking] = useState(false);
  const inFlight = useRef(false);

  useEffect(() => {
    let live = true;
    appVersion().then(
      (v) => live && setVersion({ state: 'known', version: v }),
      () => live && setVersion({ state: 'unknown' }),
    );
    return () => {
      live = false;
    };
  }, []);

  const check = () => {
    if (inFlight.current) return;
    inFlight.current = true;
    setChecking(true);
    setResult(null);
    void update.checkNow().then((r) => {
      inFlight.current = false;
      setChecking(false);
      setResult(r);
    });
  };

  return (
    <div data-testid="update-debug" className="flex flex-col items-start gap-1 border-t border-border pt-2">
      <p>
        {version.state === 'unknown'
          ? 'Version unknown'
          : `Version: ${version.state === 'known' ? version.version : ''}`}
      </p>
      <Button size="small" variant="outline" disabled={checking} onClick={check}>
        Check for updates
      </Button>
      {result === 'up-to-date' ? <Status>Up to date</Status> : null}
      {result === 'found' && update.available ? <Status>{`Update ${update.available} available`}</Status> : null}
      {result === 'failed' ? <Alert>Could not check for updates</Alert> : null}
    </div>
  );
}
