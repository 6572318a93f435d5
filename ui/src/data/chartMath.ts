// The charts' geometry, free of the DOM: value scales, category positions, x-label thinning,
// stacking, path building and the category under the pointer. All lengths are in CSS pixels
// of the chart's own box.

/** The plot's top and bottom edge; the x-axis labels sit in the 30 px below it. */
export const PLOT_TOP = 4;
export const PLOT_BOTTOM = 98;
export const CHART_HEIGHT = 128;
/** The labels' top edge and the least space kept between two shown labels. */
export const LABEL_Y = 110;
export const LABEL_GAP = 8;
/** The line chart keeps this much room left of its first and right of its last point. */
export const LINE_PAD = 20;

export type Domain = readonly [number, number];

/** Maps a value of `domain` onto the plot's height (the domain's low end at the bottom). */
export function yScale(domain: Domain): (v: number) => number {
  const [lo, hi] = domain;
  const span = hi - lo || 1;
  return (v) => PLOT_BOTTOM - ((v - lo) / span) * (PLOT_BOTTOM - PLOT_TOP);
}

/**
 * The top of a bar chart's scale for values up to `max`: four equal steps from 0, each step
 * rounded up to a twentieth of the power of ten above it (to a whole number between 1 and 10),
 * so 12,500 steps give a top of 14,000 and 6.9 hours a top of 8.
 */
export function niceTop(max: number): number {
  if (!(max > 0)) return 1;
  const rough = max / 4;
  const magnitude = 10 ** (Math.floor(Math.log10(rough)) + 1);
  const unit = magnitude === 10 ? 0.1 : 0.05;
  const ratio = Math.ceil(rough / magnitude / unit - 1e-9) * unit;
  return Number((ratio * magnitude * 4).toPrecision(12));
}

/** A scale fitted to the values present, with a tenth of their spread as margin on each side. */
export function fittedDomain(values: readonly (number | null)[]): Domain {
  let lo = Infinity;
  let hi = -Infinity;
  for (const v of values) {
    if (v === null || !Number.isFinite(v)) continue;
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
  if (lo > hi) return [0, 1];
  const pad = hi > lo ? (hi - lo) * 0.1 : Math.max(Math.abs(hi) * 0.1, 1);
  return [lo - pad, hi + pad];
}

/** Where the categories sit: bars fill equal bands; line points are spread between pads. */
export interface Categories {
  count: number;
  /** The x of category i's centre (bars) or point (lines). */
  x: (i: number) => number;
  /** The width of one band (bars) or the distance between two points (lines). */
  step: number;
  kind: 'band' | 'point';
}

export function bandCategories(count: number, width: number): Categories {
  const step = count > 0 ? width / count : 0;
  return { count, step, kind: 'band', x: (i) => (i + 0.5) * step };
}

export function pointCategories(count: number, width: number, pad = LINE_PAD): Categories {
  const inner = Math.max(0, width - 2 * pad);
  if (count <= 1) return { count, step: inner, kind: 'point', x: () => pad + inner / 2 };
  const step = inner / (count - 1);
  return { count, step, kind: 'point', x: (i) => pad + i * step };
}

/** The category under the pointer's x: the band that holds it, or the nearest point. */
export function hoveredIndex(c: Categories, x: number): number | null {
  if (c.count === 0) return null;
  const raw = c.kind === 'band' ? Math.floor(x / (c.step || 1)) : c.step ? Math.round((x - c.x(0)) / c.step) : 0;
  return Math.min(c.count - 1, Math.max(0, raw));
}

export interface Label {
  index: number;
  x: number;
}

/**
 * The labels that fit, chosen from the last one backwards: the last is kept (moved left if it
 * would run past the right edge) and each earlier one only when it clears the one after it by
 * `gap`; a label that would run past the left edge is skipped.
 */
export function thinLabels(
  c: Categories,
  labelWidth: (i: number) => number,
  width: number,
  gap = LABEL_GAP,
): Label[] {
  const shown: Label[] = [];
  let end = width;
  for (let i = c.count - 1; i >= 0; i -= 1) {
    let x = c.x(i);
    if (x < 0 || x > end) continue;
    const half = labelWidth(i) / 2;
    if (i === c.count - 1 && x + half > end) x = end - half;
    if (x - half < 0 || x + half > end) continue;
    shown.push({ index: i, x });
    end = x - half - gap;
  }
  return shown.reverse();
}

/** Each row's segments [bottom, top] for `keys`, stacked from the first key up; null counts as 0. */
export function stack<K extends string>(
  rows: readonly Partial<Record<K, number | null>>[],
  keys: readonly K[],
): Array<Array<[number, number]>> {
  const base = rows.map(() => 0);
  return keys.map((k) =>
    rows.map((row, i) => {
      const lo = base[i];
      base[i] = lo + value(row[k]);
      return [lo, base[i]] as [number, number];
    }),
  );
}

function value(v: number | null | undefined): number {
  return typeof v === 'number' && Number.isFinite(v) ? v : 0;
}

/** The largest value a chart must show: the highest stack top, or the highest single value. */
export function stackTop(stacks: ReadonlyArray<ReadonlyArray<readonly [number, number]>>): number {
  let top = 0;
  for (const series of stacks) for (const [, t] of series) if (t > top) top = t;
  return top;
}

const r3 = (v: number) => Math.round(v * 1000) / 1000;
const sign = (v: number) => (v < 0 ? -1 : 1);

/** Corner radii: top left, top right, bottom right, bottom left. */
export type Radii = readonly [number, number, number, number];

/** One closed rectangle with rounded corners, each radius at most half the shorter side. */
export function rectPath(x: number, y: number, w: number, h: number, radii: Radii): string {
  const max = Math.min(w / 2, h / 2);
  const [a, b, c, d] = radii.map((r) => (Math.min(r, max) >= 0.5 ? Math.min(r, max) : 0));
  if (a + b + c + d === 0) return `M${r3(x)},${r3(y)}h${r3(w)}v${r3(h)}h${r3(-w)}Z`;
  const arc = (r: number, ex: number, ey: number) => (r > 0 ? `A${r3(r)},${r3(r)},0,0,1,${r3(ex)},${r3(ey)}` : '');
  return (
    `M${r3(x)},${r3(y + a)}${arc(a, x + a, y)}` +
    `L${r3(x + w - b)},${r3(y)}${arc(b, x + w, y + b)}` +
    `L${r3(x + w)},${r3(y + h - c)}${arc(c, x + w - c, y + h)}` +
    `L${r3(x + d)},${r3(y + h)}${arc(d, x, y + h - d)}Z`
  );
}

/** The share of a band that a bar fills, centred in the band. */
export const BAR_FILL = 0.8;

/** One path for a series of bars: segment [bottom, top] per category; empty segments draw nothing. */
export function barsPath(
  c: Categories,
  segments: ReadonlyArray<readonly [number, number]>,
  y: (v: number) => number,
  radii: Radii,
): string {
  const w = c.step * BAR_FILL;
  const parts: string[] = [];
  for (let i = 0; i < segments.length; i += 1) {
    const [lo, hi] = segments[i];
    if (!(hi > lo)) continue;
    const top = y(hi);
    parts.push(rectPath(c.x(i) - w / 2, top, w, y(lo) - top, radii));
  }
  return parts.join('');
}

/** The stroke width of a line chart's series. */
export const LINE_WIDTH = 2;

/**
 * A dot at (x, y) three stroke widths across, for a path drawn with `LINE_WIDTH` and no fill:
 * two circles, of half a stroke width and of one, whose strokes fill the disc between them.
 */
function dotPath(x: number, y: number): string {
  return [LINE_WIDTH / 2, LINE_WIDTH]
    .map((r) => `M${r3(x - r)},${r3(y)}a${r},${r},0,1,0,${2 * r},0a${r},${r},0,1,0,${-2 * r},0Z`)
    .join('');
}

/**
 * A smooth line through the points that have a value (a missing value is bridged by joining
 * its neighbours): a cubic curve that never overshoots between two points (monotone in x). A
 * value with nothing to join it to is drawn as a dot.
 */
export function linePath(c: Categories, values: readonly (number | null)[], y: (v: number) => number): string {
  const xs: number[] = [];
  const ys: number[] = [];
  for (let i = 0; i < values.length; i += 1) {
    const v = values[i];
    if (v === null || !Number.isFinite(v)) continue;
    xs.push(c.x(i));
    ys.push(y(v));
  }
  const n = xs.length;
  if (n === 0) return '';
  if (n === 1) return dotPath(xs[0], ys[0]);
  if (n === 2) return `M${r3(xs[0])},${r3(ys[0])}L${r3(xs[1])},${r3(ys[1])}`;
  // Tangents: at inner points the limited harmonic blend of the two secants; at the ends the
  // one-sided estimate from the secant and the inner tangent.
  const t = new Array<number>(n);
  for (let i = 1; i < n - 1; i += 1) {
    const h0 = xs[i] - xs[i - 1];
    const h1 = xs[i + 1] - xs[i];
    const s0 = (ys[i] - ys[i - 1]) / h0;
    const s1 = (ys[i + 1] - ys[i]) / h1;
    const p = (s0 * h1 + s1 * h0) / (h0 + h1);
    t[i] = (sign(s0) + sign(s1)) * Math.min(Math.abs(s0), Math.abs(s1), 0.5 * Math.abs(p)) || 0;
  }
  const end = (i: number, j: number, inner: number) => {
    const h = xs[j] - xs[i];
    return h ? ((3 * (ys[j] - ys[i])) / h - inner) / 2 : inner;
  };
  t[0] = end(0, 1, t[1]);
  t[n - 1] = end(n - 2, n - 1, t[n - 2]);
  let d = `M${r3(xs[0])},${r3(ys[0])}`;
  for (let i = 0; i < n - 1; i += 1) {
    const dx = (xs[i + 1] - xs[i]) / 3;
    d += `C${r3(xs[i] + dx)},${r3(ys[i] + dx * t[i])},${r3(xs[i + 1] - dx)},${r3(ys[i + 1] - dx * t[i + 1])},${r3(xs[i + 1])},${r3(ys[i + 1])}`;
  }
  return d;
}

/** The grid's lines: top, middle and bottom of the plot. */
export const GRID_YS = [PLOT_BOTTOM, (PLOT_TOP + PLOT_BOTTOM) / 2, PLOT_TOP] as const;

/**
 * Where the tooltip box goes: 10 px right of the hovered category and below the pointer, flipped
 * to the left or above where it would leave the plot, never past its left or top edge.
 */
export function tooltipOffset(
  anchorX: number,
  pointerY: number,
  box: { width: number; height: number },
  width: number,
): { x: number; y: number } {
  const place = (at: number, size: number, start: number, length: number) =>
    at + 10 + size > start + length ? Math.max(at - size - 10, start) : Math.max(at + 10, start);
  return {
    x: place(anchorX, box.width, 0, width),
    y: place(pointerY, box.height, PLOT_TOP, PLOT_BOTTOM - PLOT_TOP),
  };
}
