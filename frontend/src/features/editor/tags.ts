// Tags as the editor's tag box adds and removes them.

/**
 * The list after "Add" (or Enter) with the box's text: the text trimmed at both ends is appended
 * unless it is empty or already listed (exact, case-sensitive). `added` tells whether the box
 * is to be emptied; when nothing was added the box keeps what was typed.
 */
export function addTag(tags: readonly string[], pending: string): { tags: string[]; added: boolean } {
  const tag = pending.trim();
  if (tag === '' || tags.includes(tag)) return { tags: [...tags], added: false };
  return { tags: [...tags, tag], added: true };
}

/** The list without every entry equal to the tag. */
export function removeTag(tags: readonly string[], tag: string): string[] {
  return tags.filter((entry) => entry !== tag);
}
