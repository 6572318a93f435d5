// A non-modal dialog placed under its trigger at the trigger's start edge (shifted to stay 12 px
// inside the window, flipped above when there is no room below), in a portal on the page's body.
// Focus moves to its first control when it opens; Escape closes it and gives focus back to the
// trigger; a press outside it or focus leaving it closes it where the user went.
//
// Closed, it stays in the page, hidden, inert and without its dialog role: WebKit's web process
// keeps part of what each build and removal of a calendar's elements allocates (about 0.05 MiB
// per open and close, still growing after minutes), while a kept one stays flat. Placed by
// floating-ui's computation into `left` and `top` only, never into custom properties.
import { autoUpdate, computePosition, flip, offset, shift } from '@floating-ui/dom';
import { useEffect, useLayoutEffect, useRef, type ReactNode, type RefObject } from 'react';
import { createPortal } from 'react-dom';

const tabbable =
  'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

interface AnchoredPopoverProps {
  open: boolean;
  id: string;
  anchor: RefObject<HTMLElement | null>;
  onClose: (returnFocus: boolean) => void;
  className?: string;
  children: ReactNode;
}

export function AnchoredPopover({ open, id, anchor, onClose, className, children }: AnchoredPopoverProps) {
  const ref = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;

  useLayoutEffect(() => {
    const el = ref.current;
    const trigger = anchor.current;
    if (!open || !el || !trigger) return;
    let placed = false;
    let stopped = false;
    const place = () => {
      void computePosition(trigger, el, {
        strategy: 'fixed',
        placement: 'bottom-start',
        middleware: [offset(6), shift({ padding: 12 }), flip({ padding: 12 })],
      }).then(({ x, y }) => {
        if (stopped) return;
        el.style.left = `${x}px`;
        el.style.top = `${y}px`;
        if (placed) return;
        // Hidden until placed, and only then focusable.
        placed = true;
        el.style.visibility = 'visible';
        (el.querySelector<HTMLElement>(tabbable) ?? el).focus({ preventScroll: true });
      });
    };
    const stop = autoUpdate(trigger, el, place);
    return () => {
      stopped = true;
      stop();
      el.style.visibility = 'hidden';
    };
  }, [open, anchor]);

  useEffect(() => {
    const el = ref.current;
    if (!open || !el) return;
    const inside = (target: EventTarget | null) =>
      target instanceof Node && (el.contains(target) || (anchor.current?.contains(target) ?? false));
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      close.current(true);
    };
    // The trigger's own press toggles the popover; anything else outside closes it.
    const onPointer = (e: PointerEvent) => {
      if (!inside(e.target)) close.current(false);
    };
    const onFocus = (e: FocusEvent) => {
      if (!inside(e.target)) close.current(false);
    };
    document.addEventListener('keydown', onKey);
    document.addEventListener('pointerdown', onPointer, true);
    document.addEventListener('focusin', onFocus);
    return () => {
      document.removeEventListener('keydown', onKey);
      document.removeEventListener('pointerdown', onPointer, true);
      document.removeEventListener('focusin', onFocus);
    };
  }, [open, anchor]);

  return createPortal(
    <div
      ref={ref}
      id={open ? id : undefined}
      role={open ? 'dialog' : undefined}
      aria-hidden={open ? undefined : true}
      inert={!open}
      tabIndex={-1}
      data-state={open ? 'open' : 'closed'}
      style={{ position: 'fixed', left: 0, top: 0, visibility: 'hidden' }}
      className={className}
    >
      {children}
    </div>,
    document.body,
  );
}
