// Shown when the database belongs to another Garmin account.
import { Alert } from '@/components/Alert';

export function MismatchAlert() {
  return (
    <Alert>
      This data was synced from a different Garmin account. Sign out and tick "Also delete my synced
      data", then sign in again.
    </Alert>
  );
}
