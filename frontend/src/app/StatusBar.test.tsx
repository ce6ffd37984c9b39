// @vitest-environment happy-dom
import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ServerStatus } from '../api/serverApi';
import { I18nProvider } from '../i18n';
import { installBridgeStandIn } from '../test/bridgeStandIn';
import { StatusBar } from './StatusBar';

afterEach(() => vi.unstubAllGlobals());

function renderBar(serverStatus: ServerStatus) {
  installBridgeStandIn();
  const onSettingsClick = vi.fn();
  render(
    <I18nProvider>
      <StatusBar serverStatus={serverStatus} onSettingsClick={onSettingsClick} />
    </I18nProvider>,
  );
  return onSettingsClick;
}

describe('StatusBar', () => {
  it.each([
    [{ isRunning: false, port: 30017 }, 'Server Stopped', 'bg-gray-400'],
    [{ isRunning: true, port: 30100 }, 'Server Running: 30100', 'bg-green-400'],
  ])('shows the server state %o', (status, text, dot) => {
    renderBar(status);
    const state = screen.getByTestId('server-state');
    expect(state.textContent).toBe(text);
    expect(state.querySelector('span')!.className).toContain(dot);
    expect(screen.getByText('Quillark v1.0.7')).toBeTruthy();
  });

  it('reports the settings button', async () => {
    const onSettingsClick = renderBar({ isRunning: false, port: 30017 });
    await userEvent.click(screen.getByTitle('Settings'));
    expect(onSettingsClick).toHaveBeenCalledOnce();
  });

  it.each([
    ['Login', 'Login feature coming soon'],
    ['Register', 'Register feature coming soon'],
  ])('the %s entry closes the menu, then announces the feature', async (entry, message) => {
    const user = userEvent.setup();
    const shown: string[] = [];
    vi.stubGlobal('alert', (text: string) => {
      shown.push(`${text} / menu open: ${screen.queryByRole('menu') !== null}`);
    });
    renderBar({ isRunning: false, port: 30017 });
    await user.click(screen.getByTitle('User Menu'));
    expect(screen.getByRole('menu').textContent).toBe('Not Logged InGuest UserLoginRegister');
    await user.click(screen.getByRole('menuitem', { name: entry }));
    expect(shown).toEqual([`${message} / menu open: false`]);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('closes the menu on a click outside it, and on the user button again', async () => {
    const user = userEvent.setup();
    const onSettingsClick = renderBar({ isRunning: false, port: 30017 });
    await user.click(screen.getByTitle('User Menu'));
    await user.click(screen.getByTestId('user-menu-backdrop'));
    expect(screen.queryByRole('menu')).toBeNull();
    expect(onSettingsClick).not.toHaveBeenCalled();
    await user.click(screen.getByTitle('User Menu'));
    await user.click(screen.getByTitle('User Menu'));
    expect(screen.queryByRole('menu')).toBeNull();
  });
});
