export { PromptEditor } from './PromptEditor';
export type { PromptEditorHandle, PromptEditorProps, PromptForm } from './PromptEditor';
export { PromptContentEditor } from './PromptContentEditor';
export { VariableHighlighter } from './VariableHighlighter';
