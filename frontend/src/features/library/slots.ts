// What the workspace hands to the editor and the test panel. Those screens live in features of
// their own, which this one does not import: the application shell passes the components in,
// and their props are declared here so both sides are checked against one shape.
import type { ComponentType, RefObject } from 'react';
import type { Category, ModelBackend, Prompt, PromptForm } from '../../api/types';

export interface PromptEditorHandle {
  handleSave(): void;
  handleCancel(): void;
}

export interface PromptEditorSlotProps {
  ref: RefObject<PromptEditorHandle | null>;
  prompt: Prompt;
  categories: Category[];
  onSave: (form: PromptForm) => void | Promise<void>;
  onCancel: () => void;
  versions: Prompt[];
  currentVersion: number | undefined;
  onVersionChange: (version: number) => void;
}

export interface PromptDebugPanelSlotProps {
  prompt: Prompt;
  modelBackends: ModelBackend[];
  onClose: () => void;
  /** Called once a run's grade has been stored. */
  onScoreStored: () => void;
  versions: Prompt[];
  currentVersion: number | undefined;
  onVersionChange: (version: number) => void;
}

export type PromptEditorComponent = ComponentType<PromptEditorSlotProps>;
export type PromptDebugPanelComponent = ComponentType<PromptDebugPanelSlotProps>;
