// The width of a chart's axis label in the page's font, measured once per text on a canvas.
// Fonts load lazily, when text first needs them, so a width taken before a load finished may
// be the fallback font's: each finished load drops the widths and tells the charts.
import { useSyncExternalStore } from 'react';

const LABEL_FONT_SIZE = 12;
const cache = new Map<string, number>();
let context: CanvasRenderingContext2D | null | undefined;
let generation = 0;
const listeners = new Set<() => void>();

/** The font a label is drawn in: the chart's font family and letter spacing (computed values). */
export interface LabelFont {
  family: string;
  letterSpacing: string;
}

/** The width in CSS pixels of `text` at the labels' size in `font`. */
export function labelWidth(text: string, font: LabelFont): number {
  const key = `${font.family}\n${font.letterSpacing}\n${text}`;
  let width = cache.get(key);
  if (width === undefined) {
    if (context === undefined) context = document.createElement('canvas').getContext('2d');
    if (context) {
      context.font = `${LABEL_FONT_SIZE}px ${font.family || 'sans-serif'}`;
      // Not every engine's canvas takes letter spacing; there the label measures a little wide.
      context.letterSpacing = font.letterSpacing === 'normal' ? '0px' : font.letterSpacing;
      width = context.measureText(text).width;
    } else {
      width = text.length * LABEL_FONT_SIZE * 0.6;
    }
    cache.set(key, width);
  }
  return width;
}

function fontsLoaded() {
  cache.clear();
  generation += 1;
  for (const l of listeners) l();
}

function subscribe(listener: () => void): () => void {
  if (listeners.size === 0) document.fonts?.addEventListener('loadingdone', fontsLoaded);
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
    if (listeners.size === 0) document.fonts?.removeEventListener('loadingdone', fontsLoaded);
  };
}

/** A number that changes whenever fonts finished loading, so labels measured before are stale. */
export function useFontGeneration(): number {
  return useSyncExternalStore(subscribe, () => generation);
}
