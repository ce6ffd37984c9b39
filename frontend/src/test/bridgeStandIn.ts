// A stand-in for the shell's bridge in component tests. Every call is recorded with its
// arguments (deep-copied, as the bridge serialises them); each command answers from a script:
// a value, a rejection text, a function of the arguments, or a deferred answer the test settles.
import type { CommandArgs } from '../api/invoke';

export type Answer =
  | { value: unknown }
  | { error: unknown }
  | { compute: (args: CommandArgs) => unknown }
  | { deferred: true };

export interface Deferred {
  promise: Promise<unknown>;
  resolve(value: unknown): void;
  reject(reason: unknown): void;
}

export interface RecordedCall {
  cmd: string;
  args: CommandArgs;
  deferred?: Deferred;
}

export function deferred(): Deferred {
  let resolve!: (value: unknown) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<unknown>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export interface BridgeStandIn {
  calls: RecordedCall[];
  /** Sets the standing answer of a command (used for every call not queued). */
  answer(cmd: string, answer: Answer): void;
  /** Queues answers for the next calls of a command, first in first out. */
  queue(cmd: string, ...answers: Answer[]): void;
  /** The calls of one command, in order. */
  callsOf(cmd: string): RecordedCall[];
  remove(): void;
}

export function installBridgeStandIn(standing: Record<string, Answer> = {}): BridgeStandIn {
  const calls: RecordedCall[] = [];
  const answers = new Map<string, Answer>(Object.entries(standing));
  const queues = new Map<string, Answer[]>();
  window.__QUILLARK__ = {
    invoke(cmd: string, args: CommandArgs) {
      const call: RecordedCall = { cmd, args: JSON.parse(JSON.stringify(args ?? {})) };
      calls.push(call);
      const answer = queues.get(cmd)?.shift() ?? answers.get(cmd);
      if (!answer) return Promise.resolve(null);
      if ('error' in answer) return Promise.reject(answer.error);
      if ('compute' in answer) {
        try {
          return Promise.resolve(answer.compute(call.args));
        } catch (error) {
          return Promise.reject(error);
        }
      }
      if ('deferred' in answer) {
        call.deferred = deferred();
        return call.deferred.promise;
      }
      return Promise.resolve(answer.value);
    },
  };
  return {
    calls,
    answer: (cmd, answer) => void answers.set(cmd, answer),
    queue: (cmd, ...more) => void queues.set(cmd, [...(queues.get(cmd) ?? []), ...more]),
    callsOf: (cmd) => calls.filter((call) => call.cmd === cmd),
    remove: () => void delete window.__QUILLARK__,
  };
}
