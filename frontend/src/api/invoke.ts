// The one path from the page to the native side. The shell defines window.__QUILLARK__ before
// any page script runs; tests replace this module (or that object) and nothing else.

export type CommandArgs = Record<string, unknown>;

interface QuillarkBridge {
  invoke(cmd: string, args: CommandArgs): Promise<unknown>;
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
