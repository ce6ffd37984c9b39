// The variable map of the form follows the content: one entry per placeholder name, values kept
// for the names that stay, in the order the user has been filling them in.
import { extractVariables } from '../../utils/promptUtils';

export type VariableValues = Record<string, string>;

const isEmptyValue = (value: unknown) => value === undefined || value === null || value === '';

/**
 * The map after a content change: entries whose name is still in the content keep their value
 * and place (an empty one stays empty), new names follow with empty values in the order
 * `extractVariables` gives, and entries whose name is gone are dropped with their values.
 */
export function rebuildVariables(current: Readonly<VariableValues> | null | undefined, content: string): VariableValues {
  const names = extractVariables(content);
  // A Map: names such as "toString", "constructor" or "__proto__" are valid placeholders and
  // must not be mistaken for, or written into, an object's prototype.
  const entries = new Map<string, string>();
  for (const [name, value] of Object.entries(current ?? {})) {
    if (names.includes(name)) entries.set(name, isEmptyValue(value) ? '' : value);
  }
  for (const name of names) {
    if (!entries.has(name)) entries.set(name, '');
  }
  return Object.fromEntries(entries);
}

/** The map with one value changed, every entry in its place. */
export function withValue(variables: Readonly<VariableValues>, name: string, value: string): VariableValues {
  // A computed key in a literal defines an own property, even for "__proto__".
  return { ...variables, [name]: value };
}

/** The map without one entry; its placeholder may stay in the content and return at the next change. */
export function withoutVariable(variables: Readonly<VariableValues>, name: string): VariableValues {
  return Object.fromEntries(Object.entries(variables).filter(([key]) => key !== name));
}
