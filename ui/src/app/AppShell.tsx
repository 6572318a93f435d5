// Decides what the window shows: the title bar, then the sign-in card or the main screen.
// Holds the sign-in state machine and runs the sign-out action.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useReducer, useRef, useState } from 'react';
import { toast } from 'sonner';
import { signOutToast } from '@/account/signOutToast';
import { SignOutDialog } from '@/account/SignOutDialog';
import { AssistantConnectionDialog } from '@/assistant/AssistantConnectionDialog';
import { StaleConnectionBanner } from '@/assistant/StaleConnectionBanner';
import * as commands from '@/lib/commands';
import { errorText } from '@/lib/errors';
import { appEvents, useAppEvents } from '@/lib/events';
import { authStatusKey, drop, dropData, profileKey, refetch, syncStatusKey } from '@/lib/queryKeys';
import type { AuthStatus } from '@/lib/types';
import { SignInCard } from '@/signin/SignInCard';
import {
  PROFILE_RETRY_DELAY_MS,
  initialSignIn,
  retryProfile,
  signInReducer,
} from '@/signin/signInPhase';
import { MainScreen } from '@/sync/MainScreen';
import { useUpdater } from '@/update/useUpdater';
import { TitleBar } from './TitleBar';

export function AppShell() {
  const client = useQueryClient();
  const update = useUpdater();
  const [signIn, dispatch] = useReducer(signInReducer, initialSignIn);
  const [signingOut, setSigningOut] = useState(false);
  const loginGeneration = useRef(0);

  const auth = useQuery({ queryKey: authStatusKey, queryFn: commands.authStatus });
  const signedIn = auth.data?.signed_in === true;
  const profile = useQuery({
    queryKey: profileKey,
    queryFn: commands.getProfile,
    enabled: signedIn,
    retry: retryProfile,
    retryDelay: PROFILE_RETRY_DELAY_MS,
  });

  const forgetSession = useCallback(() => {
    drop(client, profileKey);
    void refetch(client, authStatusKey);
  }, [client]);

  useAppEvents({
    [appEvents.loginDone]: () => {
      dispatch({ type: 'loginDone' });
      drop(client, profileKey);
      const generation = ++loginGeneration.current;
      void refetch(client, authStatusKey).then(() => {
        if (generation !== loginGeneration.current) return;
        // The tokens vanished or the status could not be read: leave "finishing".
        const state = client.getQueryState<AuthStatus>(authStatusKey);
        if (state?.status === 'error' || state?.data?.signed_in !== true) dispatch({ type: 'finished' });
      });
    },
    [appEvents.loginFailed]: (payload) => dispatch({ type: 'loginFailed', payload }),
    [appEvents.loginCancelled]: () => dispatch({ type: 'loginCancelled' }),
    [appEvents.authExpired]: () => {
      dispatch({ type: 'authExpired' });
      forgetSession();
    },
    [appEvents.authSignedOut]: () => {
      dispatch({ type: 'authSignedOut' });
      forgetSession();
    },
  });

  const profileSettled = profile.isSuccess || profile.isError;
  useEffect(() => {
    if (signIn.phase === 'finishing' && signedIn && profileSettled) dispatch({ type: 'finished' });
  }, [signIn.phase, signedIn, profileSettled]);

  const onSignIn = useCallback(() => {
    dispatch({ type: 'pressed' });
    commands.startLogin().catch((failure: unknown) => dispatch({ type: 'startFailed', failure }));
  }, []);

  const onSignOut = useCallback(
    async (deleteData: boolean) => {
      setSigningOut(true);
      let signedOutNow = false;
      try {
        const result = await commands.signOut(deleteData);
        signedOutNow = true;
        const notice = signOutToast(deleteData, result);
        if (notice?.kind === 'error') toast.error(notice.text);
        else if (notice?.kind === 'warning') toast.warning(notice.text);
      } catch (failure) {
        toast.error(errorText(failure));
      }
      drop(client, profileKey);
      await refetch(client, authStatusKey);
      // Dropped once the refetched status has taken the main screen away, so that no view of
      // the old session reads the data again and the next sign-in starts from nothing.
      if (signedOutNow) {
        drop(client, syncStatusKey);
        dropData(client);
      }
      setSigningOut(false);
    },
    [client],
  );

  const showMain = signedIn && signIn.phase !== 'finishing';
  const title = showMain && profile.data ? profile.data.display_name : 'Korvane';

  let body = null;
  if (showMain && auth.data) {
    body = <MainScreen auth={auth.data} update={update} />;
  } else if (auth.data !== undefined || auth.isError) {
    const error = signIn.error ?? (auth.isError ? errorText(auth.error) : null);
    body = <SignInCard phase={signIn.phase} error={error} expired={signIn.expired} onSignIn={onSignIn} />;
  }

  return (
    <div className="flex h-full flex-col bg-background text-foreground">
      <TitleBar
        title={title}
        actions={
          showMain ? (
            <>
              <AssistantConnectionDialog />
              <SignOutDialog disabled={signingOut} onConfirm={(deleteData) => void onSignOut(deleteData)} />
            </>
          ) : null
        }
      />
      {showMain ? <StaleConnectionBanner /> : null}
      <div className="flex min-h-0 flex-1 flex-col">{body}</div>
    </div>
  );
}
