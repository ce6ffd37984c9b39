// The local API server's five commands, typed once so no screen repeats their argument keys.
import { invoke } from './invoke';

/** The server's state as the screens hold it; stopped on 30017 until the first reply. */
export interface ServerStatus {
  isRunning: boolean;
  port: number;
}

export const DEFAULT_SERVER_PORT = 30017;

export const initialServerStatus: ServerStatus = { isRunning: false, port: DEFAULT_SERVER_PORT };

interface LocalServerSettings {
  /** Sent as it stands: null when the port field holds no number, and the bridge refuses the call. */
  port: number | null;
  autoStart: boolean;
  enabled: boolean;
}

export const serverApi = {
  /** The reply is `[running, port]`. */
  getStatus: () =>
    invoke<[boolean, number]>('get_http_server_status').then(
      ([isRunning, port]): ServerStatus => ({ isRunning, port }),
    ),
  start: (port: number) => invoke<null>('start_http_server', { port }),
  stop: () => invoke<null>('stop_http_server'),
  updateSettings: ({ port, autoStart, enabled }: LocalServerSettings) =>
    invoke<null>('update_local_server_settings', { port, autoStart, enabled }),
  checkAutoStart: () => invoke<null>('check_auto_start_server'),
};
