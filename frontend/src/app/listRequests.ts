// Which answers may replace a list. Every load or search of a list takes a ticket with the key of
// what it asks for (the search text, or '' for the whole list). An answer replaces the list only
// when no request for something else has gone out since, and no newer answer has replaced it:
// so a slow answer to an older search never overwrites a newer one, and the list always matches
// the search box, while a second load of the same list (the reload after a view load) does not
// throw away the first answer.
export class ListRequests {
  private issued = 0;
  private latestKey: string | undefined;
  private applied = 0;

  begin(key: string): number {
    this.latestKey = key;
    return ++this.issued;
  }

  /** True when the answer to `ticket` may replace the list (and then counts as applied). */
  accept(ticket: number, key: string): boolean {
    if (ticket <= this.applied || key !== this.latestKey) return false;
    this.applied = ticket;
    return true;
  }
}

/** The key of the whole list (latest prompts, all backends). */
export const WHOLE_LIST = '';
