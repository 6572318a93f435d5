// Error texts announced as alerts, and progress or hint texts announced as polite status.
import type { HTMLAttributes } from 'react';

export function Alert({ className, ...rest }: HTMLAttributes<HTMLParagraphElement>) {
  return <p role="alert" className={`text-sm text-destructive ${className ?? ''}`} {...rest} />;
}

export function Status({ className, ...rest }: HTMLAttributes<HTMLParagraphElement>) {
  return (
    <p role="status" aria-live="polite" className={`text-sm text-muted-foreground ${className ?? ''}`} {...rest} />
  );
}
