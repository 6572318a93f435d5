import { afterEach, describe, expect, it, vi } from 'vitest';
import { LAUNCH_ROWS_WAIT_MS, startLaunch } from '@/app/launch';
import { defaultRange, toQueryRange } from '@/data/DateRangePicker';
import * as commands from '@/lib/commands';
import { createQueryClient } from '@/lib/queryClient';
import { authStatusKey, dataKey } from '@/lib/queryKeys';
import type { AuthStatus } from '@/lib/types';

vi.mock('@/lib/commands');

const rowCommands = ['get_daily_summary', 'get_sleep', 'get_heart', 'list_activities'];
const status = (signedIn: boolean) => ({ signed_in: signedIn }) as AuthStatus;

function answerRows(rows: () => Promise<never[]>) {
  vi.mocked(commands.getDailySummary).mockImplementation(rows);
  vi.mocked(commands.getSleep).mockImplementation(rows);
  vi.mocked(commands.getHeart).mockImplementation(rows);
  vi.mocked(commands.listActivities).mockImplementation(rows);
}

// The cached rows of the default range, per card, when the auth status arrives in the cache.
async function rowsWithTheStatus(signedIn: boolean) {
  const client = createQueryClient();
  vi.mocked(commands.authStatus).mockResolvedValue(status(signedIn));
  startLaunch(client);
  await vi.waitFor(() => expect(client.getQueryData(authStatusKey)).toBeDefined());
  const { start, end } = toQueryRange(defaultRange());
  return rowCommands.map((cmd) => client.getQueryData(dataKey(cmd, start, end)));
}

describe('the launch', () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.resetAllMocks();
  });

  it.each([
    ['signed in: every card has its rows when the status arrives', true, [[], [], [], []]],
    ['signed out: no rows are asked', false, [undefined, undefined, undefined, undefined]],
  ])('%s', async (_name, signedIn, expected) => {
    answerRows(() => Promise.resolve([]));
    expect(await rowsWithTheStatus(signedIn)).toEqual(expected);
    expect(commands.authStatus).toHaveBeenCalledTimes(1);
    expect(commands.getSleep).toHaveBeenCalledTimes(signedIn ? 1 : 0);
  });

  it('does not hold the status longer than the wait for rows that never come', async () => {
    vi.useFakeTimers();
    answerRows(() => new Promise<never[]>(() => {}));
    vi.mocked(commands.authStatus).mockResolvedValue(status(true));
    const client = createQueryClient();
    startLaunch(client);
    await vi.advanceTimersByTimeAsync(LAUNCH_ROWS_WAIT_MS - 1);
    expect(client.getQueryData(authStatusKey)).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(client.getQueryData(authStatusKey)).toEqual(status(true));
  });
});
