export { PromptWorkspace, newPromptTemplate } from './PromptWorkspace';
export type { PromptWorkspaceProps } from './PromptWorkspace';
export type {
  PromptDebugPanelSlotProps,
  PromptEditorHandle,
  PromptEditorSlotProps,
  PromptDebugPanelComponent,
  PromptEditorComponent,
} from './slots';
export type { DiffSegment } from './diffLines';
