// Confirms a sign-out and lets the user delete the synced data in the same step.
import * as Checkbox from '@radix-ui/react-checkbox';
import { Check } from 'lucide-react';
import { useState } from 'react';
import { Button } from '@/components/Button';
import { DialogClose, DialogContent, DialogRoot, DialogTrigger } from '@/components/Dialog';

interface SignOutDialogProps {
  disabled: boolean;
  onConfirm: (deleteData: boolean) => void;
}

export function SignOutDialog({ disabled, onConfirm }: SignOutDialogProps) {
  const [open, setOpen] = useState(false);
  const [deleteData, setDeleteData] = useState(false);

  const onOpenChange = (next: boolean) => {
    if (next) setDeleteData(false);
    setOpen(next);
  };

  return (
    <DialogRoot open={open} onOpenChange={onOpenChange}>
      <DialogTrigger asChild>
        <Button variant="plain" size="small" disabled={disabled}>
          Sign out
        </Button>
      </DialogTrigger>
      <DialogContent
        title="Sign out?"
        description="Your synced data stays on this computer unless you delete it below."
      >
        <div className="flex items-center gap-2">
          <Checkbox.Root
            id="delete-synced-data"
            checked={deleteData}
            onCheckedChange={(v) => setDeleteData(v === true)}
            className="flex size-4 shrink-0 cursor-pointer items-center justify-center rounded-[5px] bg-card ring-1 ring-inset ring-input data-[state=checked]:bg-primary data-[state=checked]:text-primary-foreground data-[state=checked]:ring-primary focus-visible:outline-2 focus-visible:outline-offset-[3px] focus-visible:outline-ring/50"
          >
            <Checkbox.Indicator>
              <Check className="size-3" strokeWidth={3} />
            </Checkbox.Indicator>
          </Checkbox.Root>
          <label htmlFor="delete-synced-data" className="cursor-pointer select-none text-sm">
            Also delete my synced data
          </label>
        </div>
        <div className="-mx-4 -mb-4 flex justify-end gap-2 rounded-b-[calc(var(--radius)*1.8)] border-t border-border bg-muted/50 px-4 py-3">
          <DialogClose asChild>
            <Button variant="outline">Cancel</Button>
          </DialogClose>
          <Button
            onClick={() => {
              setOpen(false);
              onConfirm(deleteData);
            }}
          >
            Sign out
          </Button>
        </div>
      </DialogContent>
    </DialogRoot>
  );
}
