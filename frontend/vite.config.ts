/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

export default defineConfig({
  plugins: [react(), tailwindcss()],
  build: {
    // The page is served from the program's own table; a preload polyfill would only add bytes.
    modulePreload: { polyfill: false },
  },
  test: {
    environment: 'node',
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/test/setup.ts'],
    // Bounds that only end a test that hangs: far above what a machine with every core busy
    // needs (the defaults, 5 s and 10 s, are not).
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
