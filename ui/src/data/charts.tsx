// The three chart kinds of the data cards. Each series is coloured through a custom property
// "--color-{key}" scoped to its chart, pointing at one of the theme's series colours.
import type { CSSProperties, ReactNode } from 'react';
import { Bar, BarChart, CartesianGrid, Line, LineChart, ResponsiveContainer, Tooltip, XAxis } from 'recharts';

export interface Series {
  key: string;
  label: string;
  /** A theme property such as "--series-steps". */
  color: string;
}

type Datum = { label: string } & Record<string, number | string | null>;

const numberFormat = new Intl.NumberFormat();

function seriesStyle(series: readonly Series[]): CSSProperties {
  const style: Record<string, string> = {};
  for (const s of series) style[`--color-${s.key}`] = `var(${s.color})`;
  return style as CSSProperties;
}

interface TooltipBodyProps {
  active?: boolean;
  label?: ReactNode;
  payload?: ReadonlyArray<{ dataKey?: unknown; value?: unknown }>;
  series: readonly Series[];
}

function TooltipBody({ active, label, payload, series }: TooltipBodyProps) {
  if (!active || !payload?.length) return null;
  const byKey = new Map(payload.map((p) => [String(p.dataKey), p.value]));
  return (
    <div className="min-w-32 rounded-xl bg-popover px-3 py-2 text-xs text-popover-foreground shadow-md ring-1 ring-inset ring-border">
      <div className="mb-1 font-medium">{label}</div>
      {[...series].reverse().map((s) => {
        const value = byKey.get(s.key);
        if (value === undefined) return null;
        return (
          <div key={s.key} className="flex items-center gap-2">
            <span className="size-2.5 shrink-0 rounded-[3px]" style={{ background: `var(--color-${s.key})` }} />
            <span className="text-muted-foreground">{s.label}</span>
            <span className="ml-auto pl-3 font-medium tabular-nums">
              {typeof value === 'number' ? numberFormat.format(value) : '\u2013'}
            </span>
          </div>
        );
      })}
    </div>
  );
}

const axisTick = { fontSize: 12, fill: 'var(--muted-foreground)' };
const margin = { top: 4, right: 0, bottom: 0, left: 0 };

function Frame({ series, children }: { series: readonly Series[]; children: ReactNode }) {
  return (
    <div className="h-32 w-full min-w-0" style={seriesStyle(series)}>
      <ResponsiveContainer width="100%" height="100%" initialDimension={{ width: 300, height: 128 }}>
        {children as never}
      </ResponsiveContainer>
    </div>
  );
}

interface ChartProps {
  data: readonly Datum[];
  series: readonly Series[];
}

export function SimpleBarChart({ data, series }: ChartProps) {
  return (
    <Frame series={series}>
      <BarChart data={data as Datum[]} margin={margin}>
        <CartesianGrid vertical={false} stroke="var(--border)" strokeOpacity={0.5} />
        <XAxis dataKey="label" tickLine={false} axisLine={false} tick={axisTick} tickMargin={6} minTickGap={8} />
        <Tooltip cursor={{ fill: 'var(--muted)' }} content={(p) => <TooltipBody {...p} series={series} />} />
        {series.map((s) => (
          <Bar key={s.key} dataKey={s.key} fill={`var(--color-${s.key})`} radius={3} isAnimationActive={false} />
        ))}
      </BarChart>
    </Frame>
  );
}

export function StackedBarChart({ data, series }: ChartProps) {
  return (
    <Frame series={series}>
      <BarChart data={data as Datum[]} margin={margin}>
        <CartesianGrid vertical={false} stroke="var(--border)" strokeOpacity={0.5} />
        <XAxis dataKey="label" tickLine={false} axisLine={false} tick={axisTick} tickMargin={6} minTickGap={8} />
        <Tooltip cursor={{ fill: 'var(--muted)' }} content={(p) => <TooltipBody {...p} series={series} />} />
        {series.map((s, i) => (
          <Bar
            key={s.key}
            dataKey={s.key}
            stackId="stack"
            fill={`var(--color-${s.key})`}
            radius={i === series.length - 1 ? [3, 3, 0, 0] : 0}
            isAnimationActive={false}
          />
        ))}
      </BarChart>
    </Frame>
  );
}

export function MultiLineChart({ data, series }: ChartProps) {
  return (
    <Frame series={series}>
      <LineChart data={data as Datum[]} margin={margin}>
        <CartesianGrid vertical={false} stroke="var(--border)" strokeOpacity={0.5} />
        <XAxis
          dataKey="label"
          tickLine={false}
          axisLine={false}
          tick={axisTick}
          tickMargin={6}
          minTickGap={8}
          padding={{ left: 20, right: 20 }}
        />
        <Tooltip cursor={{ stroke: 'var(--border)' }} content={(p) => <TooltipBody {...p} series={series} />} />
        {series.map((s) => (
          <Line
            key={s.key}
            dataKey={s.key}
            type="monotone"
            stroke={`var(--color-${s.key})`}
            strokeWidth={2}
            dot={false}
            connectNulls
            isAnimationActive={false}
          />
        ))}
      </LineChart>
    </Frame>
  );
}
