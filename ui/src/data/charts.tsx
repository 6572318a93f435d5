// The three chart kinds of the data cards, drawn as SVG with one path per series. Each series is
// coloured through a custom property "--color-{key}" scoped to its chart, pointing at one of the
// theme's series colours. One pointer listener on the chart finds the hovered day from the
// pointer's x; hovering redraws only the marker and the tooltip, never the series.
import {
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
  type PointerEvent,
  type ReactNode,
} from 'react';
import { MISSING } from '@/lib/format';
import {
  CHART_HEIGHT,
  GRID_YS,
  LABEL_Y,
  LINE_WIDTH,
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
  type Categories,
  type Radii,
} from './chartMath';
import { labelWidth, useFontGeneration } from './labelWidth';

export interface Series {
  key: string;
  label: string;
  /** A theme property such as "--series-steps". */
  color: string;
}

export type Datum = { label: string } & { [key: string]: number | string | null };

type Variant = 'bars' | 'stacked' | 'lines';

const numberFormat = new Intl.NumberFormat();
const ROUND = 3;
const ALL_CORNERS: Radii = [ROUND, ROUND, ROUND, ROUND];
const TOP_CORNERS: Radii = [ROUND, ROUND, 0, 0];
const SQUARE: Radii = [0, 0, 0, 0];

function seriesStyle(series: readonly Series[]): CSSProperties {
  const style: Record<string, string> = {};
  for (const s of series) style[`--color-${s.key}`] = `var(${s.color})`;
  return style as CSSProperties;
}

function numberOf(d: Datum, key: string): number | null {
  const v = d[key];
  return typeof v === 'number' && Number.isFinite(v) ? v : null;
}

/** The series paths of one chart kind at one width. */
function drawSeries(variant: Variant, data: readonly Datum[], series: readonly Series[], c: Categories): ReactNode {
  const paint = (key: string, d: string) => (
    <path key={key} data-series={key} d={d} fill={`var(--color-${key})`} />
  );
  if (variant === 'lines') {
    const values = series.map((s) => data.map((d) => numberOf(d, s.key)));
    const y = yScale(fittedDomain(values.flat()));
    return series.map((s, i) => (
      <path
        key={s.key}
        data-series={s.key}
        d={linePath(c, values[i], y)}
        fill="none"
        stroke={`var(--color-${s.key})`}
        strokeWidth={LINE_WIDTH}
      />
    ));
  }
  const rows = data.map((d) => Object.fromEntries(series.map((s) => [s.key, numberOf(d, s.key)])));
  const stacks = stack(rows, variant === 'stacked' ? series.map((s) => s.key) : [series[0].key]);
  const all = variant === 'stacked' ? stacks : series.map((s) => stack(rows, [s.key])[0]);
  const y = yScale([0, niceTop(stackTop(all))]);
  return series.map((s, i) => {
    const radii = variant === 'bars' ? ALL_CORNERS : i === series.length - 1 ? TOP_CORNERS : SQUARE;
    return paint(s.key, barsPath(c, all[i], y, radii));
  });
}

interface TooltipProps {
  datum: Datum;
  series: readonly Series[];
}

function TooltipBody({ datum, series }: TooltipProps) {
  return (
    <div className="min-w-32 rounded-xl bg-popover px-3 py-2 text-xs text-popover-foreground shadow-md ring-1 ring-inset ring-border">
      <div className="mb-1 font-medium">{datum.label}</div>
      {[...series].reverse().map((s) => {
        const value = numberOf(datum, s.key);
        return (
          <div key={s.key} className="flex items-center gap-2">
            <span className="size-2.5 shrink-0 rounded-[3px]" style={{ background: `var(--color-${s.key})` }} />
            <span className="text-muted-foreground">{s.label}</span>
            <span className="ml-auto pl-3 font-medium tabular-nums">
              {value === null ? MISSING : numberFormat.format(value)}
            </span>
          </div>
        );
      })}
    </div>
  );
}

interface ChartProps {
  data: readonly Datum[];
  series: readonly Series[];
  /** The chart's name for assistive technology: what it shows and for which days. */
  label: string;
}

function Chart({ data, series, label, variant }: ChartProps & { variant: Variant }) {
  const frame = useRef<HTMLDivElement>(null);
  const tip = useRef<HTMLDivElement>(null);
  const pointerY = useRef(0);
  const [width, setWidth] = useState(0);
  // The hovered day belongs to the rows it was found in: new rows (another range) start unhovered.
  const [hover, setHover] = useState<{ index: number; data: readonly Datum[] } | null>(null);
  const hovered = hover !== null && hover.data === data ? hover.index : null;
  const setHovered = (index: number | null) => setHover(index === null ? null : { index, data });
  const fontGeneration = useFontGeneration();

  useLayoutEffect(() => {
    const el = frame.current;
    if (!el) return undefined;
    setWidth(el.getBoundingClientRect().width);
    const observer = new ResizeObserver(([entry]) => setWidth(entry.contentRect.width));
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  const categories = useMemo(
    () => (variant === 'lines' ? pointCategories(data.length, width) : bandCategories(data.length, width)),
    [variant, data.length, width],
  );

  // The drawing that hovering leaves alone: grid, series and labels.
  const body = useMemo(() => {
    if (width <= 0) return null;
    const style = frame.current ? getComputedStyle(frame.current) : null;
    const font = { family: style?.fontFamily ?? '', letterSpacing: style?.letterSpacing ?? 'normal' };
    const labels = thinLabels(categories, (i) => labelWidth(String(data[i].label), font), width);
    return {
      grid: (
        <g>
          {GRID_YS.map((y) => (
            <line key={y} x1={0} x2={width} y1={y} y2={y} stroke="var(--border)" strokeOpacity={0.5} />
          ))}
        </g>
      ),
      series: <g>{drawSeries(variant, data, series, categories)}</g>,
      labels: (
        <g fontSize={12} fill="var(--muted-foreground)" textAnchor="middle">
          {labels.map((l) => (
            <text key={l.index} x={l.x} y={LABEL_Y} dy="0.71em">
              {String(data[l.index].label)}
            </text>
          ))}
        </g>
      ),
    };
    // fontGeneration: the labels are measured again after a font load.
  }, [variant, data, series, categories, width, fontGeneration]);

  const place = () => {
    const el = tip.current;
    if (!el || hovered === null) return;
    const at = tooltipOffset(categories.x(hovered), pointerY.current, { width: el.offsetWidth, height: el.offsetHeight }, width);
    el.style.transform = `translate(${at.x}px, ${at.y}px)`;
  };
  useLayoutEffect(place);

  const onPointerMove = (e: PointerEvent<HTMLDivElement>) => {
    const box = e.currentTarget.getBoundingClientRect();
    const x = e.clientX - box.left;
    const y = e.clientY - box.top;
    if (x < 0 || x > width || y < PLOT_TOP || y > PLOT_BOTTOM) {
      setHovered(null);
      return;
    }
    pointerY.current = y;
    const i = hoveredIndex(categories, x);
    if (i === hovered) place();
    else setHovered(i);
  };

  let marker: ReactNode = null;
  if (hovered !== null) {
    marker =
      categories.kind === 'band' ? (
        <rect
          x={hovered * categories.step}
          y={PLOT_TOP + 0.5}
          width={categories.step}
          height={PLOT_BOTTOM - PLOT_TOP - 1}
          fill="var(--muted)"
        />
      ) : (
        <line x1={categories.x(hovered)} x2={categories.x(hovered)} y1={PLOT_TOP} y2={PLOT_BOTTOM} stroke="var(--border)" />
      );
  }

  return (
    <div
      ref={frame}
      className="relative h-32 w-full min-w-0"
      style={seriesStyle(series)}
      role="img"
      aria-label={label}
      data-chart={variant}
      onPointerMove={onPointerMove}
      onPointerLeave={() => setHovered(null)}
    >
      {/* The series sit on a layer of their own above the grid and the marker, so hovering
          repaints only the marker and the tooltip; a long range's paths are costly to paint. */}
      <svg width={width} height={CHART_HEIGHT} className="pointer-events-none absolute top-0 left-0">
        {body?.grid}
        {marker}
      </svg>
      {/* Made anew at each width: WebKit's compositor repaints a layer that grew only where
          the old one reached, leaving the rest of its first tile blank. */}
      <svg
        key={width}
        width={width}
        height={CHART_HEIGHT}
        className="pointer-events-none absolute top-0 left-0 will-change-transform"
      >
        {body?.series}
        {body?.labels}
      </svg>
      <div
        ref={tip}
        data-chart-tooltip=""
        className="pointer-events-none absolute top-0 left-0"
        style={{
          visibility: hovered === null ? 'hidden' : 'visible',
          transition: hovered === null ? undefined : 'transform 400ms ease',
        }}
      >
        {hovered !== null ? <TooltipBody datum={data[hovered]} series={series} /> : null}
      </div>
    </div>
  );
}

export function SimpleBarChart(props: ChartProps) {
  return <Chart {...props} variant="bars" />;
}

export function StackedBarChart(props: ChartProps) {
  return <Chart {...props} variant="stacked" />;
}

export function MultiLineChart(props: ChartProps) {
  return <Chart {...props} variant="lines" />;
}
