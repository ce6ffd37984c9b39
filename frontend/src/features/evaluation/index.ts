export { PromptDebugPanel } from './PromptDebugPanel';
export type { PromptDebugPanelProps } from './PromptDebugPanel';
export { evaluatorSystemPrompt } from './evaluatorSystemPrompt';
