export { ModelBackendList } from './ModelBackendList';
export type { ModelBackendListProps } from './ModelBackendList';
export { ModelBackendEditor } from './ModelBackendEditor';
export type { ModelBackendEditorProps } from './ModelBackendEditor';
