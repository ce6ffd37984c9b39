export { PromptEditor } from './PromptEditor';
export type { PromptEditorHandle, PromptEditorProps } from './PromptEditor';
export { PromptContentEditor } from './PromptContentEditor';
export { VariableHighlighter } from './VariableHighlighter';
