// The modal dialog frame over a dimmed, blurred page, built on the Radix dialog primitive.
import * as RadixDialog from '@radix-ui/react-dialog';
import { X } from 'lucide-react';
import type { ReactNode } from 'react';

export const DialogRoot = RadixDialog.Root;
export const DialogTrigger = RadixDialog.Trigger;
export const DialogClose = RadixDialog.Close;

interface DialogContentProps {
  title: ReactNode;
  description?: ReactNode;
  children?: ReactNode;
  showClose?: boolean;
}

export function DialogContent({ title, description, children, showClose = false }: DialogContentProps) {
  return (
    <RadixDialog.Portal>
      <RadixDialog.Overlay className="fixed inset-0 z-40 bg-black/10 backdrop-blur-[4px]" />
      <RadixDialog.Content
        className="fixed left-1/2 top-1/2 z-50 flex max-h-[calc(100vh-2rem)] w-[calc(100%-2rem)] max-w-sm -translate-x-1/2 -translate-y-1/2 flex-col gap-4 overflow-x-hidden overflow-y-auto rounded-card bg-popover p-4 text-popover-foreground shadow-lg ring-1 ring-inset ring-border/60 focus:outline-none"
        {...(description ? {} : { 'aria-describedby': undefined })}
      >
        <div className="flex flex-col gap-1 pr-8">
          <RadixDialog.Title className="font-heading text-base font-semibold">{title}</RadixDialog.Title>
          {description ? (
            <RadixDialog.Description className="text-sm text-muted-foreground">{description}</RadixDialog.Description>
          ) : null}
        </div>
        {children}
        {showClose ? (
          <RadixDialog.Close
            aria-label="Close"
            className="absolute right-3 top-3 inline-flex size-7 cursor-pointer items-center justify-center rounded-full text-muted-foreground hover:bg-muted hover:text-foreground focus-visible:outline-2 focus-visible:outline-offset-[3px] focus-visible:outline-ring/50"
          >
            <X className="size-4" />
          </RadixDialog.Close>
        ) : null}
      </RadixDialog.Content>
    </RadixDialog.Portal>
  );
}
