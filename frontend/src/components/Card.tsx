import type { ReactNode } from 'react';

interface CardProps {
  title: string;
  /** Id of the heading, for a control the card's title names. */
  titleId?: string;
  /** Drawn at the right of the heading (a copy button, say). */
  action?: ReactNode;
  children?: ReactNode;
}

// A white card with a heading, the unit the prompt preview and the editor are laid out in.
export function Card({ title, titleId, action, children }: CardProps) {
  return (
    <section className="rounded-lg border border-gray-200 bg-white p-6">
      <div className="mb-4 flex items-center justify-between gap-4">
        <h3 id={titleId} className="text-lg font-semibold text-gray-900">
          {title}
        </h3>
        {action}
      </div>
      {children}
    </section>
  );
}
