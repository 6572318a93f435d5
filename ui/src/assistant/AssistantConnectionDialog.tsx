// The "Connect to your AI" button in the title bar and its dialog.
import { Button } from '@/components/Button';
import { DialogContent, DialogRoot, DialogTrigger } from '@/components/Dialog';
import { AssistantConnectionPanel } from './AssistantConnectionPanel';

export function AssistantConnectionDialog() {
  return (
    <DialogRoot>
      <DialogTrigger asChild>
        <Button variant="plain" size="small">
          Connect to your AI
        </Button>
      </DialogTrigger>
      <DialogContent
        title="Connect to your AI"
        description="Lets Claude Desktop read your synced Garmin data on this computer."
        showClose
      >
        <AssistantConnectionPanel />
      </DialogContent>
    </DialogRoot>
  );
}
