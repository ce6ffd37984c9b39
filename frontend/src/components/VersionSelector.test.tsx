// @vitest-environment happy-dom
import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import type { Prompt } from '../api/types';
import { VersionSelector } from './VersionSelector';

const row = (id: number, version?: number, created_at?: string): Prompt => ({
  id, name: 'p', content: '', tags: [], variables: {}, default_values: {}, version, created_at,
});

const buttons = () => screen.queryAllByRole('button');
const marked = () => buttons().filter((b) => b.getAttribute('aria-pressed') === 'true').map((b) => b.textContent);

describe('VersionSelector', () => {
  it('draws nothing without versions', () => {
    const { container } = render(<VersionSelector versions={[]} currentVersion={1} onVersionChange={() => {}} />);
    expect(container.innerHTML).toBe('');
  });

  it('orders any family highest first and marks the highest when no version is in view', () => {
    render(<VersionSelector versions={[row(3, 3), row(1, 1), row(2, 2)]} currentVersion={undefined} onVersionChange={() => {}} />);
    expect(buttons().map((b) => b.textContent)).toEqual(['3', '2', '1']);
    expect(marked()).toEqual(['3']);
  });

  it('marks nothing when no version is in view, if asked to', () => {
    render(
      <VersionSelector versions={[row(3, 3), row(1, 1)]} currentVersion={undefined} onVersionChange={() => {}} markHighestWhenUnset={false} />,
    );
    expect(buttons().map((b) => b.textContent)).toEqual(['3', '1']);
    expect(marked()).toEqual([]);
  });

  it('marks the version in view, or none when no row carries it', () => {
    const { rerender } = render(<VersionSelector versions={[row(1, 1), row(2, 2)]} currentVersion={1} onVersionChange={() => {}} />);
    expect(marked()).toEqual(['1']);
    rerender(<VersionSelector versions={[row(1, 1), row(2, 2)]} currentVersion={7} onVersionChange={() => {}} />);
    expect(marked()).toEqual([]);
  });

  it('labels a row without a number as 1 with the fixed tooltip, and reports clicks', async () => {
    const onVersionChange = vi.fn();
    render(<VersionSelector versions={[row(9), row(4, 2, '2024-01-05 14:03:00')]} currentVersion={null} onVersionChange={onVersionChange} />);
    expect(buttons().map((b) => [b.textContent, b.getAttribute('title')])).toEqual([
      ['2', '版本 2 - 创建于 2024-01-05 14:03:00'],
      ['1', '版本 1 - 创建于 未知'],
    ]);
    await userEvent.click(buttons()[1]);
    expect(onVersionChange).toHaveBeenCalledWith(1);
  });
});
