// One of the lists App shows (the prompts, the backends): its rows, the loads of the whole list
// and its searches. Every load and search takes a ticket (ListRequests), so a slow answer to an
// older request never overwrites a newer one.
import { useCallback, useRef, useState } from 'react';
import { ListRequests, WHOLE_LIST } from './listRequests';

export interface ListSource<T> {
  fetchAll: () => Promise<T[]>;
  search: (text: string) => Promise<T[]>;
  /** The notice text of a failed whole-list load. */
  loadFailure: (failure: unknown) => string;
  /** The console line of a failed search. */
  searchFailed: string;
}

export function useList<T>(source: ListSource<T>) {
  const [rows, setRows] = useState<T[]>([]);
  const requests = useRef(new ListRequests());

  /** The whole list, shown unless a newer request has gone out; the rows either way. */
  const fetchAll = useCallback(async () => {
    const ticket = requests.current.begin(WHOLE_LIST);
    const fetched = await source.fetchAll();
    if (requests.current.accept(ticket, WHOLE_LIST)) setRows(fetched);
    return fetched;
  }, [source]);

  /** fetchAll for a view load: fails with the notice text. */
  const load = useCallback(async () => {
    try {
      return await fetchAll();
    } catch (failure) {
      throw new Error(source.loadFailure(failure), { cause: failure });
    }
  }, [fetchAll, source]);

  /** The search of a text; a blank text loads the whole list again. */
  const search = useCallback(
    (text: string) => {
      if (text.trim() === '') {
        load().catch(() => {}); // the list stays as it was
        return;
      }
      const ticket = requests.current.begin(text);
      source.search(text).then(
        (found) => {
          if (requests.current.accept(ticket, text)) setRows(found);
        },
        (failure: unknown) => console.error(source.searchFailed, failure),
      );
    },
    [load, source],
  );

  return { rows, setRows, fetchAll, load, search };
}
