export { PromptDebugPanel } from './PromptDebugPanel';
