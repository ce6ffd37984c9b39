// Thin wrappers over the bridge: each builds the argument object under the command's own keys
// and hands back invoke's promise untouched, rejections included.
import { invoke, type CommandArgs } from './invoke';
import type {
  Category,
  EvaluationResponse,
  EvaluatorConfig,
  ModelBackend,
  ModelCallResult,
  Prompt,
  Setting,
} from './types';

// An optional argument that is undefined must not reach the command at all, not even as a key.
function withoutUndefined(args: CommandArgs): CommandArgs {
  return Object.fromEntries(Object.entries(args).filter(([, value]) => value !== undefined));
}

export const promptApi = {
  getPrompts: () => invoke<Prompt[]>('get_prompts'),
  getPrompt: (id: number) => invoke<Prompt | null>('get_prompt', { id }),
  createPrompt: (prompt: Prompt) => invoke<number>('create_prompt', { promptData: prompt }),
  updatePrompt: (id: number, prompt: Prompt) =>
    invoke<null>('update_prompt', { id, promptData: prompt }),
  deletePrompt: (id: number) => invoke<null>('delete_prompt', { id }),
  searchPrompts: (query: string) => invoke<Prompt[]>('search_prompts', { query }),
  getPromptsByCategory: (categoryId: number) =>
    invoke<Prompt[]>('get_prompts_by_category', { categoryId }),
  getPromptVersions: (origin: number) => invoke<Prompt[]>('get_prompt_versions', { origin }),
  createPromptVersion: (prompt: Prompt) =>
    invoke<number>('create_prompt_version', { promptData: prompt }),
  getLatestPrompts: () => invoke<Prompt[]>('get_latest_prompts'),
};

export const categoryApi = {
  getCategories: () => invoke<Category[]>('get_categories'),
  createCategory: (category: Category) =>
    invoke<number>('create_category', { categoryData: category }),
};

export const modelBackendApi = {
  getModelBackends: () => invoke<ModelBackend[]>('get_model_backends'),
  getModelBackend: (id: number) => invoke<ModelBackend | null>('get_model_backend', { id }),
  createModelBackend: (backend: ModelBackend) =>
    invoke<number>('create_model_backend', { backendData: backend }),
  updateModelBackend: (id: number, backend: ModelBackend) =>
    invoke<null>('update_model_backend', { id, backendData: backend }),
  deleteModelBackend: (id: number) => invoke<null>('delete_model_backend', { id }),
  searchModelBackends: (query: string) =>
    invoke<ModelBackend[]>('search_model_backends', { query }),
};

export const settingsApi = {
  getSetting: (key: string) => invoke<Setting | null>('get_setting', { key }),
  getSettings: () => invoke<Setting[]>('get_settings'),
  updateSetting: (key: string, value: string) => invoke<null>('update_setting', { key, value }),
  // The command writes the pairs in list order inside one transaction, so the object's
  // insertion order is the order of the writes. Values must already be texts.
  batchUpdateSettings: (settings: Record<string, string>) =>
    invoke<null>('batch_update_settings', { settings: Object.entries(settings) }),
};

export const evaluationApi = {
  evaluatePrompt: (
    promptContent: string,
    modelResults: ModelCallResult[],
    evaluatorConfig: EvaluatorConfig,
    promptId?: number,
  ) =>
    invoke<EvaluationResponse>(
      'evaluate_prompt',
      withoutUndefined({ promptContent, modelResults, evaluatorConfig, promptId }),
    ),
};

export { modelCallApi } from './modelCall';
