export { SettingsPanel, AUTO_START_CHECK_DELAY_MS } from './SettingsPanel';
export type { SettingsPanelProps, SettingsTab } from './SettingsPanel';
export { EvaluatorConfigPanel } from './EvaluatorConfigPanel';
