// The pill button in its three looks (primary, outline, plain) and two sizes.
import { forwardRef, type ButtonHTMLAttributes } from 'react';

export type ButtonVariant = 'primary' | 'outline' | 'plain';
export type ButtonSize = 'normal' | 'small';

interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
}

const looks: Record<ButtonVariant, string> = {
  primary: 'bg-primary text-primary-foreground hover:bg-primary/90',
  outline: 'bg-card text-foreground ring-1 ring-inset ring-border hover:bg-secondary',
  plain: 'bg-transparent text-foreground hover:bg-muted',
};

const sizes: Record<ButtonSize, string> = {
  normal: 'h-8 px-4 text-sm',
  small: 'h-7 px-3 text-[0.8rem]',
};

export function buttonClass(variant: ButtonVariant = 'primary', size: ButtonSize = 'normal'): string {
  return [
    'inline-flex shrink-0 cursor-pointer select-none items-center justify-center gap-1.5 whitespace-nowrap rounded-full font-medium',
    'transition-[background-color,transform,opacity] active:scale-[0.97]',
    'disabled:pointer-events-none disabled:opacity-50',
    'focus-visible:outline-2 focus-visible:outline-offset-[3px] focus-visible:outline-ring/50',
    '[&_svg]:size-4 [&_svg]:shrink-0',
    looks[variant],
    sizes[size],
  ].join(' ');
}

export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button(
  { variant = 'primary', size = 'normal', className, type = 'button', ...rest },
  ref,
) {
  return (
    <button
      ref={ref}
      type={type}
      className={`${buttonClass(variant, size)} ${className ?? ''}`}
      {...rest}
    />
  );
});
