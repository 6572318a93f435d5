// A stored instant as the user's local date and time, in the locale's format.

export function localDateTime(value: string): string {
  const d = new Date(value);
  return Number.isNaN(d.getTime()) ? value : d.toLocaleString();
}
