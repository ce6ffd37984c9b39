import { afterEach, describe, expect, it, vi } from 'vitest';
import { afterKeysHandled, invoke } from './invoke';

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('invoke', () => {
  it('hands name and arguments to the shell bridge, an empty object when none are given', async () => {
    const bridge = { invoke: vi.fn().mockResolvedValue([1, 2]) };
    vi.stubGlobal('window', { __QUILLARK__: bridge });
    await expect(invoke('get_prompts')).resolves.toEqual([1, 2]);
    await invoke('get_prompt', { id: 3 });
    expect(bridge.invoke.mock.calls).toEqual([
      ['get_prompts', {}],
      ['get_prompt', { id: 3 }],
    ]);
  });

  it('keeps a rejection a plain text', async () => {
    vi.stubGlobal('window', { __QUILLARK__: { invoke: () => Promise.reject('Command x not found') } });
    await expect(invoke('x')).rejects.toBe('Command x not found');
  });

  it('rejects with a plain text, not a thrown TypeError, when no bridge is present', async () => {
    vi.stubGlobal('window', {});
    await expect(invoke('get_prompts')).rejects.toBe('Command bridge unavailable');
  });

  it('waits for the keys through the bridge when it can, and runs at once when it need not', async () => {
    let release = () => {};
    const bridge = { invoke: vi.fn(), keysHandled: vi.fn(() => new Promise<void>((done) => (release = done))) };
    vi.stubGlobal('window', { __QUILLARK__: bridge });
    const then = vi.fn();
    afterKeysHandled(then);
    await Promise.resolve();
    expect(then).not.toHaveBeenCalled();
    release();
    await vi.waitFor(() => expect(then).toHaveBeenCalledOnce());
    for (const window of [{ __QUILLARK__: { invoke: vi.fn() } }, {}]) {
      vi.stubGlobal('window', window);
      const now = vi.fn();
      afterKeysHandled(now);
      expect(now).toHaveBeenCalledOnce();
    }
  });
});
