// The draggable header: the title, the signed-in actions and the theme switch.
import type { MouseEvent, ReactNode } from 'react';
import { startDragging } from '@/lib/bridge';
import { isMacUserAgent } from '@/lib/platform';
import { ThemeToggle } from './ThemeToggle';

interface TitleBarProps {
  title: string;
  /** The signed-in actions, shown before the theme switch. */
  actions?: ReactNode;
}

function onDragPress(e: MouseEvent<HTMLElement>) {
  // Only a primary press on the bar itself or its title moves the window, not one on a button.
  if (e.button !== 0 || e.detail > 1) return;
  if (!(e.target as HTMLElement).closest('[data-drag-region]')) return;
  if ((e.target as HTMLElement).closest('button, a, input, [role="switch"]')) return;
  startDragging().catch(() => {});
}

export function TitleBar({ title, actions }: TitleBarProps) {
  const mac = isMacUserAgent();
  return (
    <header
      data-drag-region
      onMouseDown={onDragPress}
      className={`flex h-12 shrink-0 items-center gap-2 border-b border-border bg-background pr-4 ${mac ? 'pl-20' : 'pl-4'}`}
    >
      <h1 data-drag-region className="min-w-0 flex-1 truncate font-heading text-sm font-semibold">
        {title}
      </h1>
      <div className="flex items-center gap-1">{actions}</div>
      <ThemeToggle />
    </header>
  );
}
