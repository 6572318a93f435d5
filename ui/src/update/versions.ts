// The version form that the failed-install check accepts, and the order of two such versions.

/** Three decimal numbers joined by dots, each "0" or without a leading zero. */
const VERSION_FORM = /^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)$/;

export type VersionParts = readonly [number, number, number];

/** The three numbers of a version in the accepted form, or null for any other value. */
export function parseVersion(text: unknown): VersionParts | null {
  if (typeof text !== 'string') return null;
  const m = VERSION_FORM.exec(text);
  if (!m) return null;
  const parts = [Number(m[1]), Number(m[2]), Number(m[3])] as const;
  return parts.every(Number.isSafeInteger) ? parts : null;
}

/** Negative, zero or positive as `a` is lower than, equal to or greater than `b`. */
export function compareVersions(a: VersionParts, b: VersionParts): number {
  for (let i = 0; i < 3; i += 1) {
    if (a[i] !== b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

/** True when both texts have the accepted form and `a` is the greater version. */
export function isGreaterVersion(a: unknown, b: unknown): boolean {
  const pa = parseVersion(a);
  const pb = parseVersion(b);
  return pa !== null && pb !== null && compareVersions(pa, pb) > 0;
}
