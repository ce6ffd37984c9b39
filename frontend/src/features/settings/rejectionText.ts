// Commands reject with plain texts; anything else (an error raised in the page itself) still
// needs a readable text after an alert's prefix.
export function rejectionText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}
