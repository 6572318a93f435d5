// Mounts the application into the page.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { AppRoot } from './app/AppRoot';
import './index.css';

// The two faces the first screen draws in, asked for at once: loaded by the time the main screen
// is first laid out, they spare it a second layout and the charts a second drawing on arrival.
for (const face of ['1em "Inter Variable"', '600 1em "Mona Sans Variable"']) {
  document.fonts?.load(face).catch(() => undefined);
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <AppRoot />
  </StrictMode>,
);
