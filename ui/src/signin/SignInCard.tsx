// The card shown while nobody is signed in: what signing in means, the button and its outcome.
import { Loader2, Watch } from 'lucide-react';
import { Alert, Status } from '@/components/Alert';
import { Button } from '@/components/Button';
import { Card } from '@/components/Card';
import type { SignInPhase } from './signInPhase';

interface SignInCardProps {
  phase: SignInPhase;
  error: string | null;
  expired: boolean;
  onSignIn: () => void;
}

export function SignInCard({ phase, error, expired, onSignIn }: SignInCardProps) {
  return (
    <div className="flex flex-1 items-center justify-center overflow-auto p-6">
      <Card className="w-full max-w-sm">
        <div className="flex flex-col items-center gap-2 text-center">
          <Watch aria-hidden className="size-8 text-muted-foreground" />
          <h2 className="font-heading text-xl font-semibold">Korvane</h2>
          <p className="text-sm text-muted-foreground">
            Sign in on Garmin's own page. This app never sees your password.
          </p>
        </div>
        <div className="flex flex-col gap-3">
          {expired && phase === 'idle' && !error ? (
            <Status className="text-center">Your Garmin session expired. Sign in again.</Status>
          ) : null}
          {error ? <Alert className="text-center">{error}</Alert> : null}
          {phase === 'finishing' ? <Status className="text-center">Finishing sign-in…</Status> : null}
          <Button className="w-full" disabled={phase !== 'idle'} onClick={onSignIn}>
            {phase === 'waiting' ? <Loader2 aria-hidden className="animate-spin" /> : null}
            Sign in with Garmin
          </Button>
        </div>
      </Card>
    </div>
  );
}
