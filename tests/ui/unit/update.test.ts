import { describe, expect, it } from 'vitest';
import { INSTALLING_VERSION_KEY, installDidNotTake } from '@/update/installingVersion';
import { isGreaterVersion, parseVersion } from '@/update/versions';

function memoryStorage(entries: Record<string, string> = {}): Storage {
  const map = new Map(Object.entries(entries));
  return {
    get length() {
      return map.size;
    },
    clear: () => map.clear(),
    getItem: (k) => map.get(k) ?? null,
    key: (i) => [...map.keys()][i] ?? null,
    removeItem: (k) => void map.delete(k),
    setItem: (k, v) => void map.set(k, String(v)),
  };
}

describe('version form', () => {
  it.each([
    ['0.2.1', [0, 2, 1]],
    ['10.0.0', [10, 0, 0]],
    ['9007199254740991.0.0', [9007199254740991, 0, 0]],
    ['9007199254740992.0.0', null],
    ['0.3.0-beta.1', null],
    ['0.3.0+build', null],
    ['01.2.3', null],
    ['1.2', null],
    ['1.2.3.4', null],
    ['v1.2.3', null],
    [' 1.2.3', null],
    ['1.2.3\n', null],
    ['', null],
    ['١.٢.٣', null],
    [null, null],
    [3, null],
  ])('%j -> %j', (text, parts) => {
    expect(parseVersion(text)).toEqual(parts);
  });

  it.each([
    ['0.3.0', '0.2.1', true],
    ['0.2.1', '0.2.1', false],
    ['0.2.0', '0.2.1', false],
    ['0.2.10', '0.2.9', true],
    ['1.0.0', '0.99.99', true],
    ['0.10.0', '0.9.9', true],
    ['0.3.0-rc.1', '0.2.1', false],
    ['0.3.0', 'unknown', false],
  ])('%s greater than %s: %s', (a, b, greater) => {
    expect(isGreaterVersion(a, b)).toBe(greater);
  });
});

describe('failed-install check', () => {
  it.each([
    ['0.3.0', '0.2.1', true],
    ['0.2.1', '0.2.1', false],
    ['0.2.0', '0.2.1', false],
    ['0.3.0-beta.1', '0.2.1', false],
    ['garbage', '0.2.1', false],
  ])('stored %s while %s runs: failed %s, key removed', (stored, running, failed) => {
    const storage = memoryStorage({ [INSTALLING_VERSION_KEY]: stored, theme: 'dark' });
    expect(installDidNotTake(() => storage, running)).toBe(failed);
    expect(storage.getItem(INSTALLING_VERSION_KEY)).toBeNull();
    expect(storage.getItem('theme')).toBe('dark');
    // Once only: the next start finds nothing.
    expect(installDidNotTake(() => storage, running)).toBe(false);
  });

  it('nothing stored, or storage that throws, shows nothing', () => {
    expect(installDidNotTake(() => memoryStorage(), '0.2.1')).toBe(false);
    expect(
      installDidNotTake(() => {
        throw new Error('denied');
      }, '0.2.1'),
    ).toBe(false);
    const readOnly = { ...memoryStorage({ [INSTALLING_VERSION_KEY]: '0.3.0' }) };
    readOnly.getItem = () => '0.3.0';
    readOnly.removeItem = () => {
      throw new Error('quota');
    };
    expect(installDidNotTake(() => readOnly, '0.2.1')).toBe(false);
  });
});
