import { useCallback, useEffect, useRef, useState } from 'react';
import { categoryApi, modelBackendApi, promptApi } from '../api/services';
import type { Category, ModelBackend, Prompt } from '../api/types';
import { SearchHeader } from '../components/SearchHeader';
import { ModelBackendEditor, ModelBackendList } from '../features/backends';
import { PromptEditor } from '../features/editor';
import { PromptDebugPanel } from '../features/evaluation';
import { PromptWorkspace } from '../features/library';
import { SettingsPanel } from '../features/settings';
import { I18nProvider } from '../i18n';
import { isStoredId } from '../utils/records';
import { useSearchAfterPause, useServerStatus } from './hooks';
import { Sidebar } from './Sidebar';
import { StatusBar } from './StatusBar';
import { useList, type ListSource } from './useList';
import type { ViewMode } from './types';

// App looks no text up (it renders the localisation provider itself): its texts are fixed.
const texts = {
  loading: '正在加载...',
  close: '×',
  searchBackends: '搜索模型后端...',
  newBackend: '新建预设模型后端',
  promptsLoadFailed: '加载提示词失败: ',
  backendsLoadFailed: '加载模型后端失败: ',
  unknownError: '未知错误',
  saveFailed: '保存失败',
  deleteFailed: '删除失败',
  categoriesLoadFailed: '加载分类失败:',
  promptSearchFailed: '提示词搜索失败:',
  backendSearchFailed: '模型后端搜索失败:',
  backendDataFailed: '加载模型后端数据失败:',
};

/** An error object's message; a refused command rejects with a plain text, which is never shown. */
function messageOf(failure: unknown, otherwise: string): string {
  return failure instanceof Error && failure.message !== '' ? failure.message : otherwise;
}

const promptSource: ListSource<Prompt> = {
  fetchAll: () => promptApi.getLatestPrompts(),
  search: (text) => promptApi.searchPrompts(text),
  loadFailure: (failure) => texts.promptsLoadFailed + messageOf(failure, texts.unknownError),
  searchFailed: texts.promptSearchFailed,
};

const backendSource: ListSource<ModelBackend> = {
  fetchAll: () => modelBackendApi.getModelBackends(),
  search: (text) => modelBackendApi.searchModelBackends(text),
  loadFailure: (failure) => texts.backendsLoadFailed + messageOf(failure, texts.unknownError),
  searchFailed: texts.backendSearchFailed,
};

// The root: owns what more than one screen shows, loads it, and carries out the saves and
// deletes the screens ask for.
export default function App() {
  const promptList = useList(promptSource);
  const backendList = useList(backendSource);
  const prompts = promptList.rows;
  const modelBackends = backendList.rows;
  const [categories, setCategories] = useState<Category[]>([]);
  const [selectedPrompt, setSelectedPrompt] = useState<Prompt | null>(null);
  const [selectedCategory, setSelectedCategory] = useState<number | null>(null);
  const [selectedTag, setSelectedTag] = useState<string | null>(null);
  const [searchQuery, setSearchQuery] = useState('');
  const [isViewLoading, setIsViewLoading] = useState(true);
  const [errorMessage, setErrorMessage] = useState<string | null>(null);
  const [viewMode, setViewMode] = useState<ViewMode>('prompts');
  const [isCollapsed, setIsCollapsed] = useState(false);
  const [isDebugMode, setIsDebugMode] = useState(false);
  const [selectedBackend, setSelectedBackend] = useState<ModelBackend | null>(null);
  const [backendSearchQuery, setBackendSearchQuery] = useState('');
  const [isEditingBackend, setIsEditingBackend] = useState(false);
  const [isCreatingBackend, setIsCreatingBackend] = useState(false);
  const [isSettingsOpen, setIsSettingsOpen] = useState(false);

  // The settings drawer is built anew after every view load; the local server's auto-start
  // check must still go out only once per page life (a server the user stopped stays stopped).
  const autoStartClaimed = useRef(false);
  const claimAutoStartCheck = useCallback(() => {
    if (autoStartClaimed.current) return false;
    autoStartClaimed.current = true;
    return true;
  }, []);

  const { load: loadPrompts } = promptList;
  const { load: loadBackends } = backendList;

  // The loads of a view load; the loading screen is already up. The categories never fail it.
  const startViewLoads = useCallback(
    (view: ViewMode) => {
      const list = view === 'prompts' ? loadPrompts() : loadBackends();
      const categoriesLoaded = categoryApi.getCategories().then(setCategories, (failure: unknown) => {
        console.warn(texts.categoriesLoadFailed, failure);
      });
      Promise.all([list, categoriesLoaded])
        .catch((failure: unknown) => setErrorMessage(messageOf(failure, texts.unknownError)))
        .finally(() => setIsViewLoading(false));
    },
    [loadPrompts, loadBackends],
  );

  const viewLoad = (view: ViewMode) => {
    setIsViewLoading(true);
    setErrorMessage(null);
    startViewLoads(view);
  };

  // Page start: the prompts view (the loading screen is the initial state); then the status.
  useEffect(() => startViewLoads('prompts'), [startViewLoads]);
  const { status: serverStatus, askNow: askServerStatus } = useServerStatus();

  // Each view's search, 300 ms after its text last changed or the view became current.
  useSearchAfterPause(viewMode === 'prompts', searchQuery, promptList.search);
  useSearchAfterPause(viewMode === 'model-backends', backendSearchQuery, backendList.search);

  const changeDebugMode = (on: boolean) => {
    setIsDebugMode(on);
    if (!on || modelBackends.length > 0) return;
    backendList.fetchAll().catch((failure: unknown) => console.warn(texts.backendDataFailed, failure));
  };

  // ---- the sidebar's handlers

  const selectCategory = (id: number | null) => {
    setSelectedCategory(id);
    setSelectedTag(null);
    setSelectedPrompt(null);
  };

  const selectTag = (tag: string | null) => {
    setSelectedTag(tag);
    setSelectedPrompt(null);
  };

  const changeView = (view: ViewMode) => {
    setViewMode(view);
    setSelectedPrompt(null);
    setSelectedBackend(null);
    setSelectedTag(null);
    setIsEditingBackend(false);
    setIsCreatingBackend(false);
    changeDebugMode(false);
    if (view !== viewMode) viewLoad(view);
  };

  // ---- the prompt handlers: they report their own failures and never reject

  const savePrompt = async (form: Prompt): Promise<boolean> => {
    try {
      if (isStoredId(form.id)) {
        const id = form.id;
        await promptApi.updatePrompt(id, form);
        const rows = await promptList.fetchAll();
        // Not the latest of its family: the selection stays as it was.
        const saved = rows.find((row) => row.id === id);
        if (saved) setSelectedPrompt(saved);
      } else {
        const id = await promptApi.createPrompt(form);
        form.id = id;
        const rows = await loadPrompts();
        // The stored row, with what the store gave it (its family, version and times); the
        // form stands in only should the list lack it.
        setSelectedPrompt(rows.find((row) => row.id === id) ?? form);
      }
      return true;
    } catch (failure) {
      setErrorMessage(messageOf(failure, texts.saveFailed));
      return false;
    }
  };

  /**
   * The list read again after something was stored outside a save of this shell (a new version,
   * a score, a deletion), so every card shows what is stored. The selection stays as it is, and
   * with it the version in view. False after a failure, which the notice reports.
   */
  const reloadPrompts = async (): Promise<boolean> => {
    try {
      await loadPrompts();
      return true;
    } catch (failure) {
      setErrorMessage(messageOf(failure, texts.unknownError));
      return false;
    }
  };

  const deletePrompt = async (id: number): Promise<boolean> => {
    const selectedWhenCalled = selectedPrompt;
    try {
      await promptApi.deletePrompt(id);
    } catch (failure) {
      setErrorMessage(messageOf(failure, texts.deleteFailed));
      return false;
    }
    if (selectedWhenCalled?.id === id) setSelectedPrompt(null);
    // The family's older versions, still stored, take the deleted row's place. Should the
    // reload fail, the deleted row at least leaves the list.
    if (!(await reloadPrompts())) promptList.setRows((rows) => rows.filter((row) => row.id !== id));
    return true;
  };

  const createPrompt = () => {
    setSelectedPrompt(null);
    changeDebugMode(false);
  };

  const selectPrompt = (prompt: Prompt) => {
    setSelectedPrompt(prompt);
    changeDebugMode(false);
  };

  // ---- the backend handlers

  const saveBackend = async (form: ModelBackend): Promise<boolean> => {
    try {
      if (isStoredId(form.id)) {
        const id = form.id;
        await modelBackendApi.updateModelBackend(id, form);
        const rows = await backendList.fetchAll();
        const saved = rows.find((row) => row.id === id);
        if (saved) setSelectedBackend(saved);
      } else {
        const id = await modelBackendApi.createModelBackend(form);
        form.id = id;
        await loadBackends();
        setSelectedBackend(form);
      }
      setIsEditingBackend(false);
      setIsCreatingBackend(false);
      return true;
    } catch (failure) {
      setErrorMessage(messageOf(failure, texts.saveFailed));
      return false;
    }
  };

  const deleteBackend = async (id: number): Promise<boolean> => {
    const selectedWhenCalled = selectedBackend;
    try {
      await modelBackendApi.deleteModelBackend(id);
      backendList.setRows((rows) => rows.filter((row) => row.id !== id));
      if (selectedWhenCalled?.id === id) {
        setSelectedBackend(null);
        setIsEditingBackend(false);
        setIsCreatingBackend(false);
      }
      return true;
    } catch (failure) {
      setErrorMessage(messageOf(failure, texts.deleteFailed));
      return false;
    }
  };

  const cancelBackendEdit = () => {
    const backToList = isCreatingBackend || !isStoredId(selectedBackend?.id);
    setIsEditingBackend(false);
    setIsCreatingBackend(false);
    if (backToList) setSelectedBackend(null);
  };

  const createBackend = () => {
    setSelectedBackend(null);
    setIsEditingBackend(true);
    setIsCreatingBackend(true);
  };

  const toggleSettings = () => setIsSettingsOpen((open) => !open);

  const backendsView = (
    <div className="flex min-w-0 flex-1 flex-col bg-white">
      <SearchHeader
        query={backendSearchQuery}
        onQueryChange={setBackendSearchQuery}
        placeholder={texts.searchBackends}
        actionLabel={texts.newBackend}
        onAction={createBackend}
      />
      <div className="min-h-0 flex-1 overflow-y-auto bg-gray-50">
        {isEditingBackend || selectedBackend ? (
          <ModelBackendEditor
            backend={isCreatingBackend ? null : selectedBackend}
            categories={categories}
            onSave={saveBackend}
            onCancel={cancelBackendEdit}
            onEdit={() => {
              setIsEditingBackend(true);
              setIsCreatingBackend(false);
            }}
            onDelete={deleteBackend}
            readOnly={!isEditingBackend}
          />
        ) : (
          <ModelBackendList
            backends={modelBackends}
            onBackendSelect={(backend) => {
              setSelectedBackend(backend);
              setIsEditingBackend(false);
              setIsCreatingBackend(false);
            }}
            categories={categories}
          />
        )}
      </div>
    </div>
  );

  return (
    <I18nProvider>
      {isViewLoading ? (
        <div className="flex h-screen flex-col bg-gray-50">
          <div className="flex flex-1 flex-col items-center justify-center gap-4" role="status">
            <div className="h-12 w-12 animate-spin rounded-full border-b-2 border-blue-600" />
            <p className="text-gray-600">{texts.loading}</p>
          </div>
          <StatusBar serverStatus={serverStatus} onSettingsClick={toggleSettings} />
        </div>
      ) : (
        <div className="flex h-screen flex-col bg-gray-50">
          {errorMessage && (
            <div
              role="alert"
              className="fixed right-4 top-4 z-50 flex max-w-md items-start gap-3 rounded-lg border border-red-400 bg-red-100 px-4 py-3 text-red-700 shadow"
            >
              <span className="break-words">{errorMessage}</span>
              <button
                type="button"
                onClick={() => setErrorMessage(null)}
                className="text-lg font-bold leading-none text-red-700 hover:text-red-900"
              >
                {texts.close}
              </button>
            </div>
          )}
          <div className="flex min-h-0 flex-1">
            <Sidebar
              prompts={prompts}
              categories={categories}
              selectedCategory={selectedCategory}
              selectedTag={selectedTag}
              onCategorySelect={selectCategory}
              onTagSelect={selectTag}
              onRefresh={() => viewLoad(viewMode)}
              viewMode={viewMode}
              onViewModeChange={changeView}
              isCollapsed={isCollapsed}
              onSidebarToggle={() => setIsCollapsed((collapsed) => !collapsed)}
            />
            {viewMode === 'prompts' ? (
              <PromptWorkspace
                selectedPrompt={selectedPrompt}
                prompts={prompts}
                categories={categories}
                selectedCategory={selectedCategory}
                selectedTag={selectedTag}
                searchQuery={searchQuery}
                onSearchChange={setSearchQuery}
                onPromptUpdate={savePrompt}
                onPromptDelete={deletePrompt}
                onPromptsChanged={async () => void (await reloadPrompts())}
                onPromptCreate={createPrompt}
                onPromptSelect={selectPrompt}
                onTagClick={selectTag}
                modelBackends={modelBackends}
                isDebugMode={isDebugMode}
                onDebugModeChange={changeDebugMode}
                editorComponent={PromptEditor}
                debugPanelComponent={PromptDebugPanel}
              />
            ) : (
              backendsView
            )}
          </div>
          <StatusBar serverStatus={serverStatus} onSettingsClick={toggleSettings} />
          <SettingsPanel
            isOpen={isSettingsOpen}
            onClose={() => setIsSettingsOpen(false)}
            claimAutoStartCheck={claimAutoStartCheck}
            onAutoStartChecked={askServerStatus}
          />
        </div>
      )}
    </I18nProvider>
  );
}
