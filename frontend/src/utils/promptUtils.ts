// Text functions of prompt templates: finding variables, filling them in, telling multi-line ones
// apart, showing timestamps.

const doubleBracePlaceholder = /\{\{([A-Za-z_][A-Za-z0-9_]*)\}\}/g;
const singleBracePlaceholder = /\{([A-Za-z_][A-Za-z0-9_]*)\}/g;

// Names in double braces first, then names seen only in single braces, each once, in order of
// first appearance.
function extractVariables(text: string): string[] {
  const names: string[] = [];
  for (const pattern of [doubleBracePlaceholder, singleBracePlaceholder]) {
    for (const match of text.matchAll(pattern)) {
      if (!names.includes(match[1])) names.push(match[1]);
    }
  }
  return names;
}

function replaceAllLiterally(text: string, placeholder: string, value: string): string {
  // split/join instead of String.replace: a value is user text and must reach the model as
  // typed, so "$&", "$$", "$`" and "$'" in it are not replacement patterns.
  return text.split(placeholder).join(value);
}

// Sequential on the running text, in the map's key order: a value holding the placeholder of a
// later variable is filled in as well, one holding an earlier variable's placeholder stays.
function renderPrompt(text: string, variables: Record<string, string> | null | undefined): string {
  let rendered = text;
  for (const [name, value] of Object.entries(variables ?? {})) {
    const valueText = String(value);
    rendered = replaceAllLiterally(rendered, `{{${name}}}`, valueText);
    rendered = replaceAllLiterally(rendered, `{${name}}`, valueText);
  }
  return rendered;
}

/** A variable is multi-line when its double-brace placeholder stands anywhere in the content. */
function isMultilineVariable(name: string, content: string): boolean {
  return content.includes(`{{${name}}}`);
}

const storedTimestamp = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?$/;

function daysInMonth(year: number, month: number): number {
  return new Date(year, month, 0).getDate();
}

// The stored form "YYYY-MM-DD HH:MM:SS" has no zone mark and is shown as the clock time it
// holds. Web engines disagree on how to parse that form (and whether to read it as UTC), so it
// is taken apart here and built as a local time; any other text goes to the engine's parser.
function parseTimestamp(text: string): Date {
  const match = storedTimestamp.exec(text);
  if (!match) return new Date(text);
  const [year, month, day, hour, minute, second] = match.slice(1).map((part) => Number(part ?? 0));
  const valid =
    month >= 1 &&
    month <= 12 &&
    day >= 1 &&
    day <= daysInMonth(year, month) &&
    hour <= 23 &&
    minute <= 59 &&
    second <= 59;
  return valid ? new Date(year, month - 1, day, hour, minute, second) : new Date(Number.NaN);
}

const displayFormat: Intl.DateTimeFormatOptions = {
  year: 'numeric',
  month: '2-digit',
  day: '2-digit',
  hour: '2-digit',
  minute: '2-digit',
  hourCycle: 'h23',
};

function formatDate(timestamp: string | null | undefined): string {
  if (!timestamp) return '';
  try {
    return parseTimestamp(timestamp).toLocaleString('zh-CN', displayFormat);
  } catch {
    return '';
  }
}

export const promptUtils = { extractVariables, renderPrompt, formatDate };
export { extractVariables, renderPrompt, formatDate, isMultilineVariable };
