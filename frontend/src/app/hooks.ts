// App's timers: the searches 300 ms after the text last changed, and the server-status poll.
import { useCallback, useEffect, useEffectEvent, useState } from 'react';
import { initialServerStatus, serverApi, type ServerStatus } from '../api/serverApi';

const SEARCH_DELAY_MS = 300;
const STATUS_POLL_MS = 5000;

/**
 * Runs `search` with the text 300 ms after it last changed, and 300 ms after `active` became
 * true; a change within the pause starts it again, and leaving (`active` false) cancels it.
 */
export function useSearchAfterPause(active: boolean, text: string, search: (text: string) => void) {
  const run = useEffectEvent(search);
  useEffect(() => {
    if (!active) return;
    const timer = setTimeout(() => run(text), SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [active, text]);
}

function askStatus(setStatus: (status: ServerStatus) => void) {
  serverApi.getStatus().then(setStatus, (failure: unknown) => console.error('获取服务器状态失败:', failure));
}

/**
 * The local server's state: asked at mount and every 5 s, calls not waiting for each other.
 * `askNow` asks once more at once, for a change that should not wait for the next poll.
 */
export function useServerStatus(): { status: ServerStatus; askNow: () => void } {
  const [status, setStatus] = useState<ServerStatus>(initialServerStatus);
  useEffect(() => {
    const poll = () => askStatus(setStatus);
    poll();
    const timer = setInterval(poll, STATUS_POLL_MS);
    return () => clearInterval(timer);
  }, []);
  const askNow = useCallback(() => askStatus(setStatus), []);
  return { status, askNow };
}
