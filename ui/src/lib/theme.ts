// The pure theme rules: what counts as a stored choice, and the effective theme.

export type Theme = 'light' | 'dark';

export const THEME_KEY = 'theme';

export function parseStoredTheme(value: unknown): Theme | null {
  return value === 'light' || value === 'dark' ? value : null;
}

export function effectiveTheme(stored: Theme | null, systemPrefersDark: boolean): Theme {
  if (stored) return stored;
  return systemPrefersDark ? 'dark' : 'light';
}

export function oppositeTheme(theme: Theme): Theme {
  return theme === 'dark' ? 'light' : 'dark';
}

export function readStoredTheme(storage: () => Storage): Theme | null {
  try {
    return parseStoredTheme(storage().getItem(THEME_KEY));
  } catch {
    return null;
  }
}

export function writeStoredTheme(storage: () => Storage, theme: Theme): void {
  try {
    storage().setItem(THEME_KEY, theme);
  } catch {
    // The choice still holds while the page is open.
  }
}
