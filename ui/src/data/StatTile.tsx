// Numbers with their labels. A grid of tiles has two columns while every tile's label and value
// fit in half its width, else one; a value that still does not fit at 24 px is set smaller.
// Neither wraps, so a long sum never runs into the tile beside it.
import { Children, isValidElement, type CSSProperties, type ReactNode } from 'react';

// Average advance of the values' characters (tabular figures, semibold heading font) and of the
// labels' (extra-small medium body font), in em, rounded up.
const VALUE_EM = 0.64;
const LABEL_EM = 0.6;

interface StatTileProps {
  label: string;
  value: string;
}

function valueWidth(value: string): number {
  return Math.max(value.length, 1) * VALUE_EM * 24;
}

export function StatTile({ label, value }: StatTileProps) {
  return (
    <div className="@container flex min-w-0 flex-col gap-0.5">
      <span className="text-xs font-medium whitespace-nowrap text-muted-foreground">{label}</span>
      <span
        className="font-heading text-2xl font-semibold whitespace-nowrap tabular-nums"
        style={{ fontSize: `min(1.5rem, ${(2400 / valueWidth(value)).toFixed(2)}cqi)` }}
      >
        {value}
      </span>
    </div>
  );
}

/** Two columns, or one when the widest label or value needs more than half the width (never more than all of it). */
export function tileColumns(tiles: StatTileProps[]): CSSProperties {
  const widest = Math.max(0, ...tiles.map((t) => Math.max(valueWidth(t.value), t.label.length * LABEL_EM * 12)));
  return { gridTemplateColumns: `repeat(auto-fit, minmax(min(100%, max(calc(50% - 7px), ${Math.ceil(widest)}px)), 1fr))` };
}

export function TileGrid({ children }: { children: ReactNode }) {
  const tiles = Children.toArray(children)
    .filter(isValidElement<StatTileProps>)
    .map((c) => c.props);
  return (
    <div className="grid gap-3" style={tileColumns(tiles)}>
      {children}
    </div>
  );
}
