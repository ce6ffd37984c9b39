// Places of the screens that other features provide. Each renders nothing until its component
// is wired in; the props are the ones App hands that component.
import type { ReactNode } from 'react';
import type { Category, ModelBackend } from '../api/types';
import type { PromptDebugPanelSlotProps, PromptEditorSlotProps } from '../features/library';

export interface ModelBackendEditorSlotProps {
  backend: ModelBackend | null;
  categories: Category[];
  /** Resolves true once stored, false after a failure App has reported. */
  onSave: (form: ModelBackend) => Promise<boolean>;
  onCancel: () => void;
  onEdit: () => void;
  /** Resolves true once deleted, false after a failure App has reported. */
  onDelete: (id: number) => Promise<boolean>;
  readOnly: boolean;
}

export interface ModelBackendListSlotProps {
  backends: ModelBackend[];
  onBackendSelect: (backend: ModelBackend) => void;
  categories: Category[];
}

export interface SettingsPanelSlotProps {
  isOpen: boolean;
  onClose: () => void;
  /** True exactly once per page life: the drawer's auto-start check goes out only then. */
  claimAutoStartCheck: () => boolean;
}

// features/editor PromptEditor goes here.
export const PromptEditorSlot: (props: PromptEditorSlotProps) => ReactNode = () => null;
// features/evaluation PromptDebugPanel goes here.
export const PromptDebugPanelSlot: (props: PromptDebugPanelSlotProps) => ReactNode = () => null;
// features/backends ModelBackendEditor goes here.
export const ModelBackendEditorSlot: (props: ModelBackendEditorSlotProps) => ReactNode = () => null;
// features/backends ModelBackendList goes here.
export const ModelBackendListSlot: (props: ModelBackendListSlotProps) => ReactNode = () => null;
// features/settings SettingsPanel goes here.
export const SettingsPanelSlot: (props: SettingsPanelSlotProps) => ReactNode = () => null;
