/** The view on the right of the sidebar. */
export type ViewMode = 'prompts' | 'model-backends';
