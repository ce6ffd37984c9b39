import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { promptApi } from '../../api/services';
import type { Category, ModelBackend, Prompt, PromptForm } from '../../api/types';
import { CategoryDot } from '../../components/CategoryDot';
import { ConfirmDialog } from '../../components/ConfirmDialog';
import { SearchHeader } from '../../components/SearchHeader';
import { i18n, useI18n } from '../../i18n';
import { findCategory, getCategoryName } from '../../utils/categoryUtils';
import { emptyPrompt, highestVersion, isStoredId, versionInView, versionOf } from '../../utils/records';
import { EmptyPromptsState } from './EmptyPromptsState';
import { PromptList } from './PromptList';
import { PromptPreview } from './PromptPreview';
import type { PromptDebugPanelComponent, PromptEditorComponent, PromptEditorHandle } from './slots';

export interface PromptWorkspaceProps {
  selectedPrompt: Prompt | null;
  prompts: Prompt[];
  categories: Category[];
  selectedCategory: number | null;
  selectedTag: string | null;
  searchQuery: string;
  onSearchChange: (text: string) => void;
  /** Resolves true once stored and reloaded, false after a failure the parent has reported. A
   *  prompt it creates gets its new id written into the object handed in as soon as it is
   *  stored, also when the reload after that fails. */
  onPromptUpdate: (prompt: Prompt) => Promise<boolean>;
  /** Resolves true once deleted, false after a failure the parent has reported. */
  onPromptDelete: (id: number) => Promise<boolean>;
  /** Called once the workspace or its test panel has stored what the parent's list shows (a
   *  new version, a score): the parent reads its list again. Never rejects. */
  onPromptsChanged: () => Promise<void>;
  onPromptCreate: () => void;
  onPromptSelect: (prompt: Prompt) => void;
  onTagClick: (tag: string) => void;
  modelBackends: ModelBackend[];
  isDebugMode: boolean;
  onDebugModeChange: (on: boolean) => void;
  /** The editor's component (features/editor), rendered in edit mode. */
  editorComponent?: PromptEditorComponent;
  /** The test panel's component (features/evaluation), rendered in test mode. */
  debugPanelComponent?: PromptDebugPanelComponent;
}

const reselectDelayMs = 100;

/** The family a new version of `prompt` joins. A prompt just created is held as the form it
 *  was saved from, without the origin the store gave it; that origin is its own id. */
function familyOf(prompt: Prompt | null): number | undefined {
  if (!prompt) return undefined;
  if (prompt.origin && prompt.origin > 0) return prompt.origin;
  return isStoredId(prompt.id) ? prompt.id : undefined;
}

/** The form as a command payload: the editor's choice is not a field of the prompt. */
function payloadOf(form: PromptForm): Prompt {
  const payload: Prompt & { createNewVersion?: boolean } = { ...form };
  delete payload.createNewVersion;
  return payload;
}

interface HeaderButtonProps {
  look: string;
  onClick: () => void;
  children: string;
  /** A press leaves the focus where it is (in the box being typed into) rather than taking it. */
  keepFocus?: boolean;
}

function HeaderButton({ look, onClick, children, keepFocus = false }: HeaderButtonProps) {
  return (
    <button
      type="button"
      onClick={onClick}
      onMouseDown={keepFocus ? (event) => event.preventDefault() : undefined}
      className={`rounded-lg px-4 py-2 text-white transition-colors ${look}`}
    >
      {children}
    </button>
  );
}

function passesFilters(prompt: Prompt, category: number | null, tag: string | null) {
  return (category === null || prompt.category === category) && (tag === null || prompt.tags.includes(tag));
}

/** The dialog names the version it deletes whenever the family has more than one. */
function deletionName(target: Prompt, familySize: number) {
  const name = target.name ?? '';
  if (familySize <= 1) return name;
  return [name, `v${versionOf(target)}`].filter((part) => part !== '').join(' ');
}

export function PromptWorkspace(props: PromptWorkspaceProps) {
  const {
    selectedPrompt,
    prompts,
    categories,
    selectedCategory,
    selectedTag,
    searchQuery,
    onSearchChange,
    onPromptUpdate,
    onPromptDelete,
    onPromptsChanged,
    onPromptCreate,
    onPromptSelect,
    onTagClick,
    modelBackends,
    isDebugMode,
    onDebugModeChange,
    editorComponent: Editor,
    debugPanelComponent: DebugPanel,
  } = props;
  const { t } = useI18n();
  const editorRef = useRef<PromptEditorHandle>(null);
  const [isEditing, setIsEditing] = useState(false);
  const [editingPrompt, setEditingPrompt] = useState<Prompt | null>(null);
  const [deleteTarget, setDeleteTarget] = useState<Prompt | null>(null);
  const [versions, setVersions] = useState<Prompt[]>([]);
  const [currentVersion, setCurrentVersion] = useState<number | undefined>(undefined);
  const [isLoadingVersions, setIsLoadingVersions] = useState(false);

  // The version load, part one, as the selection changes: what is known without asking.
  // Every selection, and every reselection, puts the family's highest version in view.
  const [versionsFor, setVersionsFor] = useState<Prompt | null | undefined>(undefined);
  if (versionsFor !== selectedPrompt) {
    setVersionsFor(selectedPrompt);
    if (selectedPrompt && selectedPrompt.origin && selectedPrompt.origin > 0) {
      setIsLoadingVersions(true);
      // Rows of another family must not stand in for this prompt while its own are on the way.
      if (versions.length > 0 && versions[0].origin !== selectedPrompt.origin) {
        setVersions([]);
        setCurrentVersion(undefined);
      }
    } else if (selectedPrompt && selectedPrompt.id) {
      // Just created and still selected as its form: the family is that prompt alone.
      setVersions([selectedPrompt]);
      setCurrentVersion(versionOf(selectedPrompt));
      setIsLoadingVersions(false);
    } else {
      setVersions([]);
      setCurrentVersion(undefined);
      setIsLoadingVersions(false);
    }
  }

  // Each load takes a ticket; an answer that is no longer the latest is not applied, so the
  // versions always belong to the selection. The caller raises isLoadingVersions. The rows go
  // back to the caller either way, marked with whether they were applied; undefined on failure.
  // A load puts the highest version in view, unless it only refreshes the rows shown.
  const versionRequests = useRef(0);
  const loadVersions = useCallback((origin: number, keepInView = false): Promise<{ rows: Prompt[]; applied: boolean } | undefined> => {
    const ticket = ++versionRequests.current;
    const latest = () => ticket === versionRequests.current;
    return promptApi.getPromptVersions(origin).then(
      (rows) => {
        if (!latest()) return { rows, applied: false };
        setVersions(rows);
        if (rows.length > 0 && !keepInView) setCurrentVersion(versionOf(highestVersion(rows)!));
        setIsLoadingVersions(false);
        return { rows, applied: true };
      },
      (failure: unknown) => {
        if (!latest()) return undefined;
        console.error(i18n.t('messages.loadFailed'), failure);
        setVersions([]);
        setIsLoadingVersions(false);
        return undefined;
      },
    );
  }, []);

  // The version load, part two: the family's rows from the native side.
  useEffect(() => {
    const origin = selectedPrompt?.origin;
    if (origin && origin > 0) {
      void loadVersions(origin);
    } else {
      versionRequests.current++; // whatever is still on its way belongs to another selection
    }
  }, [selectedPrompt, loadVersions]);

  // The selection as last rendered, for work that ends after the selection may have moved on.
  const latestSelection = useRef(selectedPrompt);
  useEffect(() => {
    latestSelection.current = selectedPrompt;
  }, [selectedPrompt]);

  const reselectTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(reselectTimer.current), []);

  // Each opening of the editor is a session of its own. A save finishes only the session it was
  // started in: after a Cancel and another Edit during a slow save, the new form stays open.
  const editSession = useRef(0);
  const openEditor = (prompt: Prompt) => {
    editSession.current++;
    setEditingPrompt(prompt);
    setIsEditing(true);
  };
  const closeEditor = () => {
    editSession.current++;
    setIsEditing(false);
    setEditingPrompt(null);
  };

  const changeVersion = (version: number) => {
    setCurrentVersion(version);
    if (isEditing && editingPrompt) {
      const row = versions.find((candidate) => candidate.version === version);
      if (row) setEditingPrompt({ ...row });
    }
  };

  const create = () => {
    onPromptCreate();
    openEditor(emptyPrompt());
  };

  const edit = () => {
    if (!selectedPrompt) return;
    openEditor({ ...versionInView(selectedPrompt, versions, currentVersion) });
  };

  const cancel = () => closeEditor();

  // One save at a time: a second click on Save while the first is under way would store the
  // prompt, or a new version of it, twice.
  const saving = useRef(false);

  const save = async (form: PromptForm) => {
    if (saving.current) return;
    saving.current = true;
    const session = editSession.current;
    const finish = () => {
      if (session === editSession.current) closeEditor();
    };
    try {
      const family = familyOf(selectedPrompt);
      if (form.createNewVersion && family !== undefined) {
        await saveAsNewVersion(form, family, finish);
      } else {
        await saveInPlace(form, finish);
      }
    } finally {
      saving.current = false;
    }
  };

  const saveAsNewVersion = async (form: PromptForm, origin: number, finish: () => void) => {
    const payload: Prompt = { ...payloadOf(form), origin };
    delete payload.score; // a new version starts unscored
    let newId: number;
    try {
      newId = await promptApi.createPromptVersion(payload);
    } catch (failure) {
      console.error(i18n.t('messages.saveFailed'), failure);
      window.alert(i18n.t('messages.saveFailed'));
      return; // nothing stored: the editor keeps what was typed
    }
    // The version is stored. Whatever the reload brings, edit mode ends here: a second Save of
    // the same form would store it once more.
    setIsLoadingVersions(true);
    const reloaded = await loadVersions(origin);
    const stored = reloaded?.applied ? reloaded.rows.find((row) => row.id === newId) : undefined;
    if (stored && stored.version !== undefined && stored.version !== null) setCurrentVersion(stored.version);
    finish();
    await onPromptsChanged(); // the family's card shows the new latest version
  };

  // The test panel stored a grade on a version of the family selected when its run began (the
  // panel keeps the handler of that render): the cards and the versions are read again, the
  // version in view staying in view. A selection that has moved on meanwhile loads its own.
  const scoreStored = () => {
    void onPromptsChanged();
    const origin = selectedPrompt?.origin;
    if (origin && origin > 0 && latestSelection.current === selectedPrompt) void loadVersions(origin, true);
  };

  const saveInPlace = async (form: PromptForm, finish: () => void) => {
    const payload = payloadOf(form);
    const selected = selectedPrompt;
    const inView = currentVersion;
    const wasStored = isStoredId(payload.id);
    if (!(await onPromptUpdate(payload))) {
      // The parent has reported the failure. The editor stays open with what was typed, unless
      // the prompt was created and only the list reload after it failed (the parent has written
      // the new id into the payload): saving the form again would create it twice.
      if (!wasStored && isStoredId(payload.id)) finish();
      return;
    }
    const origin = selected?.origin;
    if (origin && origin > 0) {
      // The reload sees the saved row, since the parent's save has finished. The parent may
      // have reselected on its own meanwhile; the rows are the same, so they serve either way.
      setIsLoadingVersions(true);
      const reloaded = await loadVersions(origin);
      const row = reloaded?.rows.find((candidate) => candidate.version === inView);
      if (row) onPromptSelect(row);
    }
    finish();
  };

  const confirmDelete = async () => {
    const target = deleteTarget;
    const family = versions;
    setDeleteTarget(null);
    if (!target || !target.id) return;
    const targetId = target.id;
    const deleted = await onPromptDelete(targetId);
    // After a failed delete the family is as it was: nothing to reselect.
    if (!deleted || family.length <= 1) return;
    const next = highestVersion(family.filter((row) => row.id !== targetId));
    if (!next) return;
    clearTimeout(reselectTimer.current);
    reselectTimer.current = setTimeout(() => onPromptSelect(next), reselectDelayMs);
  };

  const filtered = useMemo(
    () => prompts.filter((prompt) => passesFilters(prompt, selectedCategory, selectedTag)),
    [prompts, selectedCategory, selectedTag],
  );
  const shownPrompt = isEditing ? editingPrompt : selectedPrompt;
  const searchBar = (
    <SearchHeader
      query={searchQuery}
      onQueryChange={onSearchChange}
      placeholder={t('prompts.searchPrompts')}
      actionLabel={t('prompts.createNew')}
      onAction={create}
    />
  );

  if (!shownPrompt && !isEditing) {
    // A search that finds nothing says so; the no-prompts screen is for an empty library.
    const searching = searchQuery.trim() !== '';
    return (
      <div className="flex min-w-0 flex-1 flex-col bg-white">
        {searchBar}
        {prompts.length === 0 && !searching ? (
          <EmptyPromptsState onCreateNew={create} />
        ) : (
          <PromptList
            prompts={filtered}
            onPromptSelect={onPromptSelect}
            onTagClick={onTagClick}
            selectedCategory={selectedCategory}
            categories={categories}
            onCreateNew={create}
            searchQuery={searchQuery}
          />
        )}
      </div>
    );
  }

  const testPanelShown = isDebugMode && selectedPrompt !== null;
  const hasCategory = shownPrompt && shownPrompt.category !== null && shownPrompt.category !== undefined;
  const category = hasCategory ? findCategory(categories, shownPrompt.category) : undefined;
  // Each button keeps an element of its own (the keys): Save and Delete stand in the same place
  // in the two modes, and a focused Save must not become a focused Delete.
  const debugButton = (
    <HeaderButton key="debug" look="bg-green-600 hover:bg-green-700" onClick={() => onDebugModeChange(true)}>
      {t('prompts.debug')}
    </HeaderButton>
  );
  const shownInView = selectedPrompt ? versionInView(selectedPrompt, versions, currentVersion) : null;

  // The editor stays mounted, hidden, while the test panel shows: what was typed is still there
  // when the panel closes. It keeps its `editingPrompt` object, so its form is not replaced.
  const editor =
    isEditing && editingPrompt && Editor ? (
      <div hidden={testPanelShown}>
        <Editor
          ref={editorRef}
          prompt={editingPrompt}
          categories={categories}
          onSave={save}
          onCancel={cancel}
          versions={versions}
          currentVersion={currentVersion}
          onVersionChange={changeVersion}
        />
      </div>
    ) : null;

  let body = null;
  if (testPanelShown) {
    body = DebugPanel && (
      <DebugPanel
        prompt={selectedPrompt}
        modelBackends={modelBackends}
        onClose={() => onDebugModeChange(false)}
        onScoreStored={scoreStored}
        versions={versions}
        currentVersion={currentVersion}
        onVersionChange={changeVersion}
      />
    );
  } else if (!(isEditing && editingPrompt) && selectedPrompt) {
    body = (
      <PromptPreview
        prompt={selectedPrompt}
        categories={categories}
        onTagClick={onTagClick}
        versions={versions}
        currentVersion={currentVersion}
        onVersionChange={changeVersion}
      />
    );
  }

  return (
    <div className="flex min-w-0 flex-1 flex-col bg-white">
      {searchBar}
      <div className="flex-1 overflow-y-auto bg-gray-50" data-testid="prompt-detail">
        {shownPrompt && (
          <div className="flex items-center justify-between gap-4 border-b border-gray-200 bg-white px-6 py-4">
            <div className="min-w-0">
              <h2 className="flex items-baseline gap-2 text-2xl font-bold text-gray-900">
                <span className="shrink-0 text-lg font-semibold text-gray-400">
                  #{shownPrompt.id ? <span>{shownPrompt.id}</span> : null}
                </span>
                <span className="truncate">
                  {shownPrompt.name === '' && isEditing ? t('prompts.createNew') : shownPrompt.name}
                </span>
                {isLoadingVersions && <span className="shrink-0 text-sm font-normal text-gray-500">{t('messages.loading')}</span>}
              </h2>
              {hasCategory && (
                <div className="mt-1 flex items-center gap-2 text-sm text-gray-500">
                  {category && <CategoryDot color={category.color} className="h-[12px] w-[12px]" />}
                  <span>{getCategoryName(category)}</span>
                </div>
              )}
            </div>
            {!testPanelShown && (
              <div className="flex shrink-0 gap-2">
                {isEditing ? (
                  <>
                    {selectedPrompt && debugButton}
                    <HeaderButton key="cancel" look="bg-gray-600 hover:bg-gray-700" onClick={() => editorRef.current?.handleCancel()}>
                      {t('common.cancel')}
                    </HeaderButton>
                    {/* Keys typed before the press may still be on their way to the box that had
                        the focus: it keeps the focus so that they land there. */}
                    <HeaderButton key="save" keepFocus look="bg-blue-600 hover:bg-blue-700" onClick={() => editorRef.current?.handleSave()}>
                      {t('common.save')}
                    </HeaderButton>
                  </>
                ) : (
                  selectedPrompt && (
                    <>
                      {debugButton}
                      <HeaderButton key="edit" look="bg-blue-600 hover:bg-blue-700" onClick={edit}>
                        {t('common.edit')}
                      </HeaderButton>
                      <HeaderButton key="delete" look="bg-red-600 hover:bg-red-700" onClick={() => setDeleteTarget(shownInView)}>
                        {t('common.delete')}
                      </HeaderButton>
                    </>
                  )
                )}
              </div>
            )}
          </div>
        )}
        {editor}
        {body}
      </div>
      {deleteTarget && (
        <ConfirmDialog
          title={t('common.confirm')}
          message={t('prompts.deleteConfirm', { name: deletionName(deleteTarget, versions.length) })}
          cancelLabel={t('common.cancel')}
          confirmLabel={t('common.delete')}
          onCancel={() => setDeleteTarget(null)}
          onConfirm={confirmDelete}
        />
      )}
    </div>
  );
}
