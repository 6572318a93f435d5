// The round light/dark switch at the right end of the title bar.
import { Moon, Sun } from 'lucide-react';
import { useTheme } from './ThemeProvider';

const EASE = 'duration-[250ms] ease-[cubic-bezier(0.2,0.8,0.2,1)]';

export function ThemeToggle() {
  const { theme, toggle } = useTheme();
  const dark = theme === 'dark';
  return (
    <button
      type="button"
      role="switch"
      aria-checked={dark}
      aria-label={`Switch to ${dark ? 'light' : 'dark'} theme`}
      onClick={toggle}
      className="relative h-11 w-[72px] shrink-0 cursor-pointer rounded-full bg-muted p-1.5 ring-1 ring-inset ring-border focus-visible:outline-2 focus-visible:outline-offset-[3px] focus-visible:outline-ring/50"
    >
      <span
        className={`relative flex size-8 items-center justify-center rounded-full bg-card text-foreground shadow-sm ring-1 ring-inset ring-border transition-transform ${EASE} ${dark ? 'translate-x-7' : 'translate-x-0'}`}
      >
        <Sun
          aria-hidden
          className={`absolute size-4 transition-opacity ${EASE} ${dark ? 'opacity-0' : 'opacity-100'}`}
        />
        <Moon
          aria-hidden
          className={`absolute size-4 transition-opacity ${EASE} ${dark ? 'opacity-100' : 'opacity-0'}`}
        />
      </span>
    </button>
  );
}
