import { describe, expect, it } from 'vitest';
import { initialSignIn, retryProfile, signInReducer, type SignInState, type SignInTrigger } from '@/signin/signInPhase';
import { signOutToast } from '@/account/signOutToast';

const s = (over: Partial<SignInState>): SignInState => ({ ...initialSignIn, ...over });
const appErr = { kind: 'Http', message: 'window could not open' };

describe('sign-in transitions', () => {
  it.each<[string, SignInState, SignInTrigger, SignInState]>([
    ['press clears error and expiry', s({ error: 'x', expired: true }), { type: 'pressed' }, s({ phase: 'waiting' })],
    ['start fails', s({ phase: 'waiting', expired: true }), { type: 'startFailed', failure: appErr }, s({ error: appErr.message, expired: true })],
    ['done', s({ phase: 'waiting', error: 'x', expired: true }), { type: 'loginDone' }, s({ phase: 'finishing' })],
    ['failed', s({ phase: 'waiting' }), { type: 'loginFailed', payload: { kind: 'Garmin', message: 'refused' } }, s({ error: 'refused' })],
    ['cancelled keeps the error', s({ phase: 'waiting', error: 'x' }), { type: 'loginCancelled' }, s({ error: 'x' })],
    ['expired', s({ phase: 'finishing' }), { type: 'authExpired' }, s({ expired: true })],
    ['signed out clears expiry', s({ expired: true, error: 'x' }), { type: 'authSignedOut' }, s({ error: 'x' })],
    ['finished ends finishing', s({ phase: 'finishing' }), { type: 'finished' }, s({})],
    ['finished leaves waiting alone', s({ phase: 'waiting' }), { type: 'finished' }, s({ phase: 'waiting' })],
  ])('%s', (_name, state, trigger, expected) => {
    expect(signInReducer(state, trigger)).toEqual(expected);
  });
});

describe('profile retry', () => {
  const cancelled = { kind: 'Cancelled', message: 'cancelled' };
  it.each([
    [0, cancelled, true],
    [2, cancelled, true],
    [3, cancelled, false],
    [0, { kind: 'Network', message: 'x' }, false],
    [0, 'Cancelled', false],
    [0, { kind: 'Cancelled' }, false],
  ])('after %d failures, %j -> %s', (count, error, expected) => {
    expect(retryProfile(count, error)).toBe(expected);
  });
});

describe('sign-out toasts', () => {
  it.each([
    [true, { dataDeleted: false, message: 'Database error: locked' }, { kind: 'error', text: 'Signed out, but your synced data was not deleted. Database error: locked' }],
    [true, { dataDeleted: false, message: null }, { kind: 'error', text: 'Signed out, but your synced data was not deleted.' }],
    [true, { dataDeleted: true, message: null }, null],
    [true, { dataDeleted: true, message: 'website data stayed' }, { kind: 'warning', text: 'website data stayed' }],
    [false, { dataDeleted: false, message: null }, null],
    [false, { dataDeleted: false, message: 'website data stayed' }, { kind: 'warning', text: 'website data stayed' }],
  ])('deleteData %s, %j', (deleteData, reply, expected) => {
    expect(signOutToast(deleteData, reply)).toEqual(expected);
  });
});
