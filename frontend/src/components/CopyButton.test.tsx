// @vitest-environment happy-dom
import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { I18nProvider } from '../i18n';
import { installBridgeStandIn } from '../test/bridgeStandIn';
import { CopyButton } from './CopyButton';

afterEach(() => vi.restoreAllMocks());

function renderButton(onCopy?: (copied: boolean) => void) {
  installBridgeStandIn();
  render(
    <I18nProvider>
      <CopyButton text="hello 世界" title="Copy it" onCopy={onCopy} />
    </I18nProvider>,
  );
  return screen.getByRole('button', { name: 'Copy' });
}

describe('CopyButton', () => {
  it('writes the text to the clipboard and reports success', async () => {
    const user = userEvent.setup();
    const onCopy = vi.fn();
    const button = renderButton(onCopy);
    expect(button.getAttribute('title')).toBe('Copy it');
    expect(button.getAttribute('type')).toBe('button');
    await user.click(button);
    expect(await navigator.clipboard.readText()).toBe('hello 世界');
    expect(onCopy).toHaveBeenCalledWith(true);
  });

  it('reports a failed write and logs it, leaving the button as it was', async () => {
    const user = userEvent.setup();
    const failure = new Error('denied');
    vi.spyOn(navigator.clipboard, 'writeText').mockRejectedValue(failure);
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const onCopy = vi.fn();
    const button = renderButton(onCopy);
    const before = button.outerHTML;
    await user.click(button);
    expect(onCopy).toHaveBeenCalledWith(false);
    expect(logged).toHaveBeenCalledWith('Copy failed:', failure);
    expect(button.outerHTML).toBe(before);
  });
});
