// One number with its label. The value never wraps: past the width its text needs at 24 px it
// is set smaller, so a long sum never runs into the tile beside it.
import type { CSSProperties } from 'react';

// The widest character the values hold (tabular figures, semibold heading font), in em.
const CHAR_EM = 0.66;

export function valueFontSize(value: string): CSSProperties['fontSize'] {
  const fit = 100 / (Math.max(value.length, 1) * CHAR_EM);
  return `min(1.5rem, ${fit.toFixed(2)}cqi)`;
}

export function StatTile({ label, value }: { label: string; value: string }) {
  return (
    <div className="@container flex min-w-0 flex-col gap-0.5">
      <span className="text-xs font-medium text-muted-foreground">{label}</span>
      <span
        className="font-heading text-2xl font-semibold whitespace-nowrap tabular-nums"
        style={{ fontSize: valueFontSize(value) }}
      >
        {value}
      </span>
    </div>
  );
}
