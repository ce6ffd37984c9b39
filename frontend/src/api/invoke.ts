// The one path from the page to the native side. The shell defines window.__QUILLARK__ before
// any page script runs; tests replace this module (or that object) and nothing else.

export type CommandArgs = Record<string, unknown>;

interface QuillarkBridge {
  invoke(cmd: string, args: CommandArgs): Promise<unknown>;
  /** Resolves once every key the window received before the call has reached the page. */
  keysHandled?(): Promise<void>;
}

declare global {
  interface Window {
    __QUILLARK__?: QuillarkBridge;
  }
}

export function invoke<T = unknown>(cmd: string, args: CommandArgs = {}): Promise<T> {
  const bridge = globalThis.window?.__QUILLARK__;
  if (!bridge) {
    // Same shape as every other failure of a command: a plain text, never an error object.
    return Promise.reject('Command bridge unavailable');
  }
  return bridge.invoke(cmd, args) as Promise<T>;
}

/**
 * Runs `then` once the page has handled every key typed before the call. The window's engine hands
 * the page keys and clicks through separate queues, so a click can arrive while keys typed before
 * it still wait; what a click stores must wait for them. With a bridge that keeps its events in
 * order (it has no `keysHandled`), `then` runs at once.
 */
export function afterKeysHandled(then: () => void): void {
  const bridge = globalThis.window?.__QUILLARK__;
  if (bridge?.keysHandled) void bridge.keysHandled().then(then);
  else then();
}
