// Component tests render into one document per file; unmount what each test rendered so the
// next one starts from an empty body (Vitest runs without globals, so the library cannot
// register this itself).
import { cleanup, configure } from '@testing-library/react';
import { afterEach } from 'vitest';

// findBy* and waitFor end as soon as what they wait for shows; their bound only ends a test
// whose screen never gets there, so it stays far above a busy machine's delays (default: 1 s).
configure({ asyncUtilTimeout: 30_000 });

afterEach(() => {
  if (typeof document !== 'undefined') cleanup();
});
