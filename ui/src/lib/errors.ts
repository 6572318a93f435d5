// The application error as it crosses the bridge, and the one function that turns any failure
// into a line of text for the user.

export interface AppError {
  kind: string;
  message: string;
}

export function isAppError(value: unknown): value is AppError {
  if (typeof value !== 'object' || value === null) return false;
  const v = value as Record<string, unknown>;
  return typeof v.kind === 'string' && typeof v.message === 'string';
}

const FALLBACK = 'Something went wrong.';

export function errorText(value: unknown): string {
  if (isAppError(value)) return value.message;
  if (typeof value === 'string') return value.length > 0 ? value : FALLBACK;
  if (value instanceof Error) return value.message;
  return FALLBACK;
}
