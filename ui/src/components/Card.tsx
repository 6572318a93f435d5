// The card surface: card background, a soft inset ring and large corners.
import type { HTMLAttributes, ReactNode } from 'react';

export function Card({ className, ...rest }: HTMLAttributes<HTMLDivElement>) {
  return (
    <div
      className={`flex flex-col gap-4 rounded-card bg-card p-4 text-card-foreground ring-1 ring-inset ring-border/60 ${className ?? ''}`}
      {...rest}
    />
  );
}

export function CardHeader({ title, description, className }: { title: ReactNode; description?: ReactNode; className?: string }) {
  return (
    <div className={`flex flex-col gap-1 ${className ?? ''}`}>
      <h2 className="font-heading text-[17px] font-semibold leading-tight">{title}</h2>
      {description ? <p className="text-sm text-muted-foreground">{description}</p> : null}
    </div>
  );
}
