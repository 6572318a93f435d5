// The page's one toast host: bottom right, three visible, four seconds, following the theme.
import { CircleCheck, Info, Loader2, OctagonX, TriangleAlert } from 'lucide-react';
import type { CSSProperties } from 'react';
import { Toaster as Sonner } from 'sonner';
import { useTheme } from '@/app/ThemeProvider';

// The small primary pill button. The toaster's own stylesheet styles its buttons with selectors
// stronger than one class, so each of these is marked important.
const actionButton = [
  'h-7! cursor-pointer rounded-full! px-3! text-[0.8rem]! font-medium!',
  'bg-primary! text-primary-foreground! hover:bg-primary/90!',
  'transition-[background-color,transform,opacity]! active:scale-[0.97]',
  'focus-visible:shadow-none! focus-visible:outline-2! focus-visible:outline-offset-[3px]! focus-visible:outline-ring/50!',
].join(' ');

export function Toaster() {
  const { theme } = useTheme();
  return (
    <Sonner
      theme={theme}
      position="bottom-right"
      visibleToasts={3}
      duration={4000}
      toastOptions={{ classNames: { actionButton } }}
      icons={{
        success: <CircleCheck className="size-4" />,
        info: <Info className="size-4" />,
        warning: <TriangleAlert className="size-4" />,
        error: <OctagonX className="size-4" />,
        loading: <Loader2 className="size-4 animate-spin" />,
      }}
      style={
        {
          '--normal-bg': 'var(--popover)',
          '--normal-text': 'var(--popover-foreground)',
          '--normal-border': 'var(--border)',
          '--border-radius': '1.5rem',
          fontFamily: 'var(--font-sans)',
        } as CSSProperties
      }
    />
  );
}
