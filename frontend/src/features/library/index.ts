export { PromptWorkspace } from './PromptWorkspace';
export type { PromptWorkspaceProps } from './PromptWorkspace';
