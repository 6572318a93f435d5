// A copyable block of configuration text. After one successful copy the button reads "Copied".
import { useState } from 'react';
import { toast } from 'sonner';
import { Button } from '@/components/Button';

async function writeClipboard(text: string): Promise<void> {
  if (navigator.clipboard?.writeText) return navigator.clipboard.writeText(text);
  // Pages outside a secure context have no clipboard API; the selection copy still works there.
  const area = document.createElement('textarea');
  area.value = text;
  area.setAttribute('readonly', '');
  area.style.position = 'fixed';
  area.style.opacity = '0';
  document.body.appendChild(area);
  area.select();
  const ok = document.execCommand('copy');
  area.remove();
  if (!ok) throw new Error('copy refused');
}

export function SnippetBox({ text }: { text: string }) {
  const [copied, setCopied] = useState(false);
  const copy = () => {
    writeClipboard(text).then(
      () => setCopied(true),
      () => toast.error('Could not copy. Select the text and copy it by hand.'),
    );
  };
  return (
    <div className="flex flex-col items-start gap-2">
      <pre className="w-full select-text overflow-x-auto rounded-xl bg-muted p-3 text-xs leading-relaxed">{text}</pre>
      <Button size="small" variant="outline" onClick={copy}>
        {copied ? 'Copied' : 'Copy'}
      </Button>
    </div>
  );
}
