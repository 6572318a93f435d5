// The button that shows the committed range and opens a one-month range calendar. The first
// click picks one end, the second the other end (in either order) and commits the range.
import { format, isAfter, subDays } from 'date-fns';
import { CalendarDays } from 'lucide-react';
import { useId, useRef, useState } from 'react';
import { DayPicker, type Matcher } from 'react-day-picker';
import { AnchoredPopover } from '@/components/AnchoredPopover';
import { buttonClass } from '@/components/Button';
import type { QueryRange } from '@/lib/types';

export interface PickerRange {
  from: Date;
  to: Date;
}

interface Pending {
  from: Date;
  to: Date | null;
}

/** The range the main screen opens with: the last seven days, today included. */
export function defaultRange(): PickerRange {
  const now = new Date();
  return { from: subDays(now, 6), to: now };
}

export function toQueryRange(range: PickerRange): QueryRange {
  return { start: format(range.from, 'yyyy-MM-dd'), end: format(range.to, 'yyyy-MM-dd') };
}

export function rangeLabel(range: PickerRange): string {
  return `${format(range.from, 'd MMM yyyy')} \u2013 ${format(range.to, 'd MMM yyyy')}`;
}

/** The selection after a click on `day`, and the range to commit, if any. */
export function clickDay(pending: Pending, day: Date): { pending: Pending; commit: PickerRange | null } {
  if (pending.to === null) {
    const [from, to] = isAfter(pending.from, day) ? [day, pending.from] : [pending.from, day];
    return { pending: { from, to }, commit: { from, to } };
  }
  return { pending: { from: day, to: null }, commit: null };
}

interface DateRangePickerProps {
  value: PickerRange;
  onChange: (range: PickerRange) => void;
}

const navButton =
  'inline-flex size-7 cursor-pointer items-center justify-center rounded-full text-foreground hover:bg-muted-foreground/20 focus-visible:outline-2 focus-visible:outline-offset-[3px] focus-visible:outline-ring/50 disabled:opacity-50';

export function DateRangePicker({ value, onChange }: DateRangePickerProps) {
  const [pending, setPending] = useState<Pending>(() => ({ from: value.from, to: value.to }));
  const [open, setOpen] = useState(false);
  // The calendar is built at its first opening and then kept, hidden while closed.
  const [built, setBuilt] = useState(false);
  const [month, setMonth] = useState(value.from);
  const trigger = useRef<HTMLButtonElement>(null);
  const id = useId();

  const close = (returnFocus: boolean) => {
    setOpen(false);
    if (returnFocus) trigger.current?.focus();
  };

  const onDayClick = (day: Date) => {
    const next = clickDay(pending, day);
    setPending(next.pending);
    if (next.commit) onChange(next.commit);
  };

  const modifiers: Record<string, Matcher | Matcher[]> = {
    range_start: pending.from,
    range_end: pending.to ?? pending.from,
  };
  if (pending.to) modifiers.range_middle = { after: pending.from, before: pending.to };

  return (
    <>
      <button
        ref={trigger}
        type="button"
        aria-label="Date range"
        aria-haspopup="dialog"
        aria-expanded={open}
        aria-controls={open ? id : undefined}
        data-state={open ? 'open' : 'closed'}
        onClick={() => {
          if (!open) {
            setMonth(value.from);
            setBuilt(true);
          }
          setOpen(!open);
        }}
        className={`${buttonClass('outline', 'small')} tabular-nums`}
      >
        <CalendarDays aria-hidden />
        {rangeLabel(value)}
      </button>
      {built ? (
        <AnchoredPopover
          open={open}
          id={id}
          anchor={trigger}
          onClose={close}
          className="z-50 rounded-card bg-popover p-3 text-popover-foreground shadow-lg ring-1 ring-inset ring-border/60 focus:outline-none"
        >
          <DayPicker
            month={month}
            onMonthChange={setMonth}
            showOutsideDays
            weekStartsOn={0}
            onDayClick={onDayClick}
            modifiers={modifiers}
            modifiersClassNames={{
              range_start: '[&>button]:bg-primary [&>button]:text-primary-foreground [&>button]:hover:bg-primary/90',
              range_end: '[&>button]:bg-primary [&>button]:text-primary-foreground [&>button]:hover:bg-primary/90',
              range_middle: 'bg-muted-foreground/20 [&>button]:rounded-none',
            }}
            classNames={{
              root: 'relative text-sm',
              months: 'flex',
              month: 'flex flex-col gap-2',
              month_caption: 'flex h-7 items-center justify-center',
              caption_label: 'font-heading text-sm font-semibold',
              nav: 'absolute inset-x-0 top-0 z-10 flex h-7 items-center justify-between',
              button_previous: navButton,
              button_next: navButton,
              chevron: 'size-4 fill-current',
              month_grid: 'border-collapse',
              weekdays: '',
              weekday: 'size-8 text-xs font-normal text-muted-foreground',
              week: '',
              day: 'p-0 text-center',
              day_button:
                'size-8 cursor-pointer rounded-full tabular-nums hover:bg-muted-foreground/20 focus-visible:outline-2 focus-visible:outline-ring/50',
              outside: 'text-muted-foreground opacity-60',
              today: 'font-semibold',
            }}
          />
        </AnchoredPopover>
      ) : null}
    </>
  );
}
