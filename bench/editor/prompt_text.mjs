// The prompt the typing benchmarks type into, the same text as the window probe's
// (tests/platform/shell/probe/editor_probe.cpp): lines of ordinary prose with a placeholder now
// and then, after a short first line the caret is put at the end of.
const words = ['summarise', 'the', 'following', 'report', 'for', '{{audience}}', 'in', 'plain', 'words', 'keeping', 'every',
  'figure', 'and', 'date', 'as', 'written', 'then', 'list', '{topic}', 'risks', 'with', 'owners', 'and', 'deadlines',
  'never', 'invent', 'facts', 'a'];

export function promptText(chars) {
  let text = 'Prompt under test\n';
  let word = 0;
  for (let line = 0; text.length < chars; ) {
    let row = '';
    const width = 60 + ((line * 37) % 40);
    while (row.length < width) row += `${words[word++ % words.length]} `;
    row = `${row.slice(0, -1)}\n`;
    if (++line % 7 === 0) row += '\n';
    text += row;
  }
  return text.slice(0, chars);
}

/** What is typed: lower-case letters and blanks. */
export function typedText(keys) {
  const phrase = 'and check it twice before sending ';
  return phrase.repeat(Math.ceil(keys / phrase.length)).slice(0, keys);
}
