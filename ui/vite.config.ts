/// <reference types="vitest/config" />
import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { defineConfig } from 'vite';

// The page is served from korvane://localhost/, so every asset URL is relative.
export default defineConfig({
  base: './',
  plugins: [react(), tailwindcss()],
  resolve: {
    alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) },
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    chunkSizeWarningLimit: 2048,
  },
  server: {
    // The unit tests live beside the other test suites, outside this folder.
    fs: { allow: ['..'] },
  },
  test: {
    environment: 'happy-dom',
    include: ['../tests/ui/unit/**/*.test.{ts,tsx}'],
    globals: false,
  },
});
