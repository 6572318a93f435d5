// The root component: theme, one query cache for the page, the shell and the toaster.
import { QueryClientProvider } from '@tanstack/react-query';
import { useState } from 'react';
import { Toaster } from '@/components/Toaster';
import { createQueryClient } from '@/lib/queryClient';
import { AppShell } from './AppShell';
import { startLaunch } from './launch';
import { ThemeProvider } from './ThemeProvider';

export function AppRoot() {
  const [client] = useState(() => {
    const created = createQueryClient();
    startLaunch(created);
    return created;
  });
  return (
    <ThemeProvider>
      <QueryClientProvider client={client}>
        <AppShell />
        <Toaster />
      </QueryClientProvider>
    </ThemeProvider>
  );
}
