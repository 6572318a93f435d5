import { describe, expect, it } from 'vitest';
import { effectiveTheme, oppositeTheme, parseStoredTheme, readStoredTheme, writeStoredTheme } from '@/lib/theme';

describe('theme rules', () => {
  it.each([
    ['light', false, 'light'],
    ['light', true, 'light'],
    ['dark', false, 'dark'],
    ['blue', true, 'dark'],
    ['blue', false, 'light'],
    [null, true, 'dark'],
    [null, false, 'light'],
    ['', true, 'dark'],
  ])('stored %j, system dark %s -> %s', (stored, dark, expected) => {
    expect(effectiveTheme(parseStoredTheme(stored), dark)).toBe(expected);
  });

  it('toggle flips', () => {
    expect(oppositeTheme('dark')).toBe('light');
    expect(oppositeTheme('light')).toBe('dark');
  });

  it('storage failures mean no choice and are ignored on write', () => {
    const broken = (): Storage => {
      throw new Error('denied');
    };
    expect(readStoredTheme(broken)).toBeNull();
    expect(() => writeStoredTheme(broken, 'dark')).not.toThrow();
  });
});
