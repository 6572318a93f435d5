import { describe, expect, it } from 'vitest';
import { errorText, isAppError } from '@/lib/errors';

describe('isAppError', () => {
  it.each([
    [{ kind: 'Database', message: 'x' }, true],
    [{ kind: 'Database', message: '' }, true],
    [{ kind: 'Database' }, false],
    [{ kind: 1, message: 'x' }, false],
    [{ message: 'x' }, false],
    [null, false],
    ['Database', false],
    [undefined, false],
  ])('%j -> %s', (value, expected) => {
    expect(isAppError(value)).toBe(expected);
  });
});

describe('errorText', () => {
  it.each([
    [{ kind: 'Database', message: 'x' }, 'x'],
    ['x', 'x'],
    ['', 'Something went wrong.'],
    [null, 'Something went wrong.'],
    [undefined, 'Something went wrong.'],
    [{ kind: 'Database', message: 3 }, 'Something went wrong.'],
    [{ message: 'no kind' }, 'Something went wrong.'],
    [42, 'Something went wrong.'],
    [new Error('boom'), 'boom'],
    [new Error(''), ''],
  ])('%j -> %j', (value, expected) => {
    expect(errorText(value)).toBe(expected);
  });
});
