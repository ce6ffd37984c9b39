// @vitest-environment happy-dom
import { useState } from 'react';
import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { PromptContentEditor } from './PromptContentEditor';
import { VariableHighlighter } from './VariableHighlighter';

const chips = (root: HTMLElement) =>
  [...root.querySelectorAll<HTMLElement>('[data-placeholder]')].map((chip) => [chip.dataset.placeholder, chip.textContent]);

// Tokens that only colour a layer or give it its role in the stack; every other token moves
// glyphs (size, spacing, border width, wrapping) and must be the same on both layers.
const appearanceOnly =
  /^(?:[a-z-]+:)*(?:(?:bg|text|border|ring|caret|outline)-(?:transparent|white|black|\[#[0-9a-f]+\]|(?:gray|blue|purple|red)-\d+)|ring-\d|outline-none|absolute|relative|inset-0|inset-x-0|top-0|h-full|resize-none|overflow-hidden|pointer-events-none|select-none)$/;
const glyphMetrics = (element: Element) =>
  [...element.classList].filter((token) => !appearanceOnly.test(token)).sort();

function Controlled({ initial = '', onChange }: { initial?: string; onChange?: (text: string) => void }) {
  const [value, setValue] = useState(initial);
  return (
    <PromptContentEditor
      value={value}
      onChange={(text) => {
        onChange?.(text);
        setValue(text);
      }}
      placeholder="Enter prompt content..."
    />
  );
}

describe('VariableHighlighter', () => {
  it('puts double- and single-brace placeholders on chips and shows every character once', () => {
    const content = 'About {{topic}} for {audience}, not {x}} or {1a}; {{{deep}}}';
    const { container } = render(<VariableHighlighter content={content} className="extra" />);
    const block = container.firstElementChild as HTMLElement;
    expect(block.classList.contains('extra')).toBe(true);
    expect(block.textContent).toBe(content);
    expect(chips(block)).toEqual([
      ['double', '{{topic}}'],
      ['single', '{audience}'],
      ['double', '{{deep}}'],
    ]);
  });

  it('marks chips by colour only: nothing that takes room or changes the type', () => {
    const { container } = render(<VariableHighlighter content="{{a}} {b}" />);
    const takesRoom = /^(?:p[xytrbl]?-|m[xytrbl]?-|border(?:-[xytrbl])?(?:-\d+)?$|text-(?:xs|sm|base|lg|xl)$|font-|leading-|tracking-|inline-block$|block$)/;
    for (const chip of container.querySelectorAll('[data-placeholder]')) {
      expect([...chip.classList].filter((token) => takesRoom.test(token))).toEqual([]);
    }
  });

  // A key lays out only the line it changes: the others keep their elements and text nodes.
  it('replaces only the changed line when a line changes, is added or is removed', () => {
    const { container, rerender } = render(<VariableHighlighter content={'one {a}\ntwo\n\nthree'} />);
    const block = container.firstElementChild as HTMLElement;
    const lines = () => [...block.children] as HTMLElement[];
    const [one, two, empty, three] = lines();
    rerender(<VariableHighlighter content={'one {a}\ntwo {{b}}\n\nthree'} />);
    expect(lines().map((line) => line.textContent)).toEqual(['one {a}\n', 'two {{b}}\n', '\n', 'three']);
    expect(lines()[0]).toBe(one);
    expect(lines()[2]).toBe(empty);
    expect(lines()[3]).toBe(three);
    expect(chips(lines()[1])).toEqual([['double', '{{b}}']]);
    rerender(<VariableHighlighter content={'one {a}\ntwo {{b}}\nnew\n\nthree'} />);
    expect(lines().map((line) => line.textContent)).toEqual(['one {a}\n', 'two {{b}}\n', 'new\n', '\n', 'three']);
    const same = (found: Element[], kept: Element[]) => found.every((line, index) => line === kept[index]);
    expect(same([lines()[0], lines()[3], lines()[4]], [one, empty, three])).toBe(true);
    rerender(<VariableHighlighter content={'one {a}\n\nthree'} />);
    expect(lines()).toHaveLength(3);
    expect(same(lines(), [one, empty, three])).toBe(true);
    expect(two.isConnected).toBe(false);
  });

  it('keeps the empty last line of a text that ends in a line break', () => {
    const { container, rerender } = render(<VariableHighlighter content={'one\n'} />);
    expect(container.firstElementChild!.textContent).toBe('one\n ');
    rerender(<VariableHighlighter content="one" />);
    expect(container.firstElementChild!.textContent).toBe('one');
  });
});

describe('PromptContentEditor', () => {
  it('reports the whole text on every input and draws it in the layer below', async () => {
    const onChange = vi.fn();
    const { container } = render(<Controlled initial="Hi " onChange={onChange} />);
    const textarea = screen.getByPlaceholderText('Enter prompt content...') as HTMLTextAreaElement;
    await userEvent.type(textarea, '{{{{x}}');
    expect(onChange.mock.calls.map(([text]) => text)).toEqual(['Hi {', 'Hi {{', 'Hi {{x', 'Hi {{x}', 'Hi {{x}}']);
    const highlighter = container.firstElementChild!.firstElementChild as HTMLElement;
    expect(highlighter.textContent).toBe('Hi {{x}}');
    expect(chips(highlighter)).toEqual([['double', '{{x}}']]);
  });

  it('shows the placeholder in the layer below while the content is empty', async () => {
    const { container } = render(<Controlled initial="a" />);
    const highlighter = container.firstElementChild!.firstElementChild as HTMLElement;
    await userEvent.clear(screen.getByRole('textbox'));
    expect(highlighter.textContent).toBe('Enter prompt content...');
    expect(chips(highlighter)).toEqual([]);
  });

  it('gives both layers the same font, size, spacing, border width and wrapping', () => {
    const { container } = render(<Controlled initial="x" />);
    const textarea = screen.getByRole('textbox');
    const highlighter = container.firstElementChild!.firstElementChild as HTMLElement;
    expect(glyphMetrics(textarea)).toEqual(glyphMetrics(highlighter));
    expect(glyphMetrics(textarea)).toEqual(expect.arrayContaining(['px-3', 'py-2', 'border', 'text-sm', 'leading-relaxed', 'whitespace-pre-wrap']));
    expect(textarea.getAttribute('style')).toBe(highlighter.getAttribute('style'));
    expect(textarea.style.fontFamily).toBe('"JetBrains Mono", "Fira Code", Consolas, "Liberation Mono", Menlo, Courier, monospace');
  });
});
