export { PromptEditor } from './PromptEditor';
