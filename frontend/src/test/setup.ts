// Component tests render into one document per file; unmount what each test rendered so the
// next one starts from an empty body (Vitest runs without globals, so the library cannot
// register this itself).
import { cleanup } from '@testing-library/react';
import { afterEach } from 'vitest';

afterEach(() => {
  if (typeof document !== 'undefined') cleanup();
});
