// Fake-timer steps for component tests: each lets React take in what the step settled.
import { act } from '@testing-library/react';
import { vi } from 'vitest';

/** Lets every settled answer reach React (fake timers: nothing else moves). */
export const flush = () => act(async () => void (await vi.advanceTimersByTimeAsync(0)));

/** Moves the fake clock on by `ms`, running the timers due and what they settle. */
export const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));
