import { describe, expect, it } from 'vitest';
import {
  PLOT_BOTTOM,
  PLOT_TOP,
  bandCategories,
  barsPath,
  fittedDomain,
  hoveredIndex,
  linePath,
  niceTop,
  pointCategories,
  stack,
  stackTop,
  thinLabels,
  tooltipOffset,
  yScale,
} from '@/data/chartMath';

const subpaths = (d: string) => (d.match(/M/g) ?? []).length;
const ys = (d: string) => [...d.matchAll(/[MLC ,]?(-?[\d.]+),(-?[\d.]+)/g)].map((m) => Number(m[2]));

describe('scales', () => {
  it.each([
    ['steps of a week', 12500, 14000],
    ['hours of sleep', 6.92, 8],
    ['heart rates from zero', 55, 60],
    ['an exact step', 400, 400],
    ['small values', 0.29, 0.3],
    ['nothing to show', 0, 1],
  ])('bar scale top: %s', (_name, max, top) => expect(niceTop(max)).toBeCloseTo(top, 9));

  it.each([
    ['resting HR and HRV', [52, 55, null, 48, 61], [46.7, 62.3]],
    ['one value', [50, null], [45, 55]],
    ['zero only', [0], [-1, 1]],
    ['no values', [null, null], [0, 1]],
  ])('fitted scale: %s', (_name, values, [lo, hi]) => {
    const [a, b] = fittedDomain(values as (number | null)[]);
    expect(a).toBeCloseTo(lo, 6);
    expect(b).toBeCloseTo(hi, 6);
  });

  it('a fitted scale spreads values near 50 over the plot instead of its top few pixels', () => {
    const values = [52, 55, 48, 61];
    const y = yScale(fittedDomain(values));
    const spread = Math.max(...values.map(y)) - Math.min(...values.map(y));
    expect(spread).toBeGreaterThan(0.8 * (PLOT_BOTTOM - PLOT_TOP));
    expect(Math.min(...values.map(y))).toBeGreaterThan(PLOT_TOP);
    expect(Math.max(...values.map(y))).toBeLessThan(PLOT_BOTTOM);
  });
});

describe('stacking', () => {
  it('stacks each row from the first key up; a null stage adds nothing', () => {
    const rows = [
      { deep: 1, light: 4, awake: 0.25 },
      { deep: 1.5, light: null, awake: 0.5 },
    ];
    expect(stack(rows, ['deep', 'light', 'awake'])).toEqual([
      [[0, 1], [0, 1.5]],
      [[1, 5], [1.5, 1.5]],
      [[5, 5.25], [1.5, 2]],
    ]);
    expect(stackTop(stack(rows, ['deep', 'light', 'awake']))).toBe(5.25);
  });
});

describe('paths', () => {
  const y = yScale([0, 10]);

  it('one path holds every bar; a null or empty day draws no bar', () => {
    const c = bandCategories(4, 200);
    const segments = stack([{ v: 5 }, { v: null }, { v: 0 }, { v: 10 }], ['v'])[0];
    // Bars fill the middle 80 % of their band, from the plot's bottom (98) up; 10 reaches its top (4).
    expect(barsPath(c, segments, y, [0, 0, 0, 0])).toBe('M5,51h40v47h-40ZM155,4h40v94h-40Z');
    expect(subpaths(barsPath(c, segments, y, [3, 3, 3, 3]))).toBe(2);
  });

  it('rounds only the corners asked for, and none on bars too thin for them', () => {
    const c = bandCategories(1, 50);
    expect(barsPath(c, [[0, 5]], y, [3, 3, 0, 0]).match(/A/g)).toHaveLength(2);
    expect(barsPath(c, [[0, 5]], y, [0, 0, 0, 0])).not.toContain('A');
    const dense = bandCategories(3650, 308);
    expect(barsPath(dense, [[0, 5]], y, [3, 3, 3, 3])).not.toContain('A');
  });

  it('a line bridges a missing day by joining its neighbours', () => {
    const c = pointCategories(5, 140);
    const d = linePath(c, [1, 2, null, 4, 5], y);
    expect(subpaths(d)).toBe(1);
    expect(d.match(/C/g)).toHaveLength(3);
    expect(d.startsWith('M20,')).toBe(true);
    expect(d.endsWith(`120,${y(5)}`)).toBe(true);
  });

  it.each([
    ['no values', [null, null], ''],
    // A dot that the stroke fills, as a bare move-to would draw nothing.
    ['one value', [null, 5], 'M119,51a1,1,0,1,0,2,0a1,1,0,1,0,-2,0ZM118,51a2,2,0,1,0,4,0a2,2,0,1,0,-4,0Z'],
    ['two values', [0, 10], 'M20,98L120,4'],
  ])('a line of %s', (_name, values, d) => expect(linePath(pointCategories(2, 140), values, y)).toBe(d));

  it('a monotone run never overshoots its points', () => {
    const c = pointCategories(4, 140);
    const d = linePath(c, [0, 10, 10, 0], y);
    expect(Math.min(...ys(d))).toBeGreaterThanOrEqual(y(10) - 1e-9);
  });
});

describe('x labels', () => {
  it('a week: every day fits', () => {
    const c = bandCategories(7, 308);
    expect(thinLabels(c, () => 35, 308).map((l) => l.index)).toEqual([0, 1, 2, 3, 4, 5, 6]);
  });

  it('labels that do not fit are skipped, counting back from the last day', () => {
    const c = bandCategories(30, 300);
    const labels = thinLabels(c, () => 35, 300);
    expect(labels.at(-1)?.index).toBe(29);
    for (let i = 1; i < labels.length; i += 1) expect(labels[i].x - labels[i - 1].x).toBeGreaterThanOrEqual(35 + 8);
    expect(labels.map((l) => l.index)).toEqual([3, 8, 13, 18, 23, 29]);
  });

  it('the last label is moved in rather than cut at the right edge; one cut at the left is skipped', () => {
    const c = pointCategories(3, 100, 0);
    expect(thinLabels(c, () => 30, 100)).toEqual([{ index: 2, x: 85 }]);
  });

  it('ten years in a card: a handful of labels, none overlapping', () => {
    const c = bandCategories(3650, 308);
    const labels = thinLabels(c, () => 34.7, 308);
    expect(labels.length).toBe(7);
    expect(labels.at(-1)?.index).toBe(3649);
  });
});

describe('hover', () => {
  it.each([
    ['bars: inside a band', bandCategories(7, 308), 150, 3],
    ['bars: the last pixel', bandCategories(7, 308), 308, 6],
    ['bars: left of the chart', bandCategories(7, 308), -3, 0],
    ['line: nearest point', pointCategories(7, 308), 130, 2],
    ['line: in the left pad', pointCategories(7, 308), 5, 0],
    ['line: in the right pad', pointCategories(7, 308), 305, 6],
    ['ten years', bandCategories(3650, 308), 154, 1825],
  ])('%s', (_name, c, x, index) => expect(hoveredIndex(c, x)).toBe(index));

  it('no days, nothing hovered', () => expect(hoveredIndex(bandCategories(0, 308), 10)).toBeNull());

  it.each([
    ['right of and below the pointer', 100, 30, { x: 110, y: 40 }],
    ['flipped left at the right edge', 280, 30, { x: 150, y: 40 }],
    ['flipped above near the bottom', 100, 80, { x: 110, y: 20 }],
  ])('tooltip %s', (_name, ax, py, at) => expect(tooltipOffset(ax, py, { width: 120, height: 50 }, 308)).toEqual(at));

  it('a tooltip taller than the room above stays at the plot top', () => {
    expect(tooltipOffset(100, 30, { width: 120, height: 95 }, 308).y).toBe(PLOT_TOP);
  });
});
