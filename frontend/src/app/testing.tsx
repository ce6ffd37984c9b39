// Shared by App's tests: captured props of the screens App composes, and timer helpers.
import { act } from '@testing-library/react';
import { vi } from 'vitest';

/** Lets every settled answer reach React (fake timers: nothing else moves). */
export const flush = () => act(async () => void (await vi.advanceTimersByTimeAsync(0)));

export const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));
