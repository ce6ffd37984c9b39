// Records as the native side sends them: snake_case fields, absent values as null.

export interface Prompt {
  id?: number | null;
  name: string;
  description?: string | null;
  content: string;
  category?: number | null;
  tags: string[];
  variables: Record<string, string>;
  default_values: Record<string, string>;
  score?: number | null;
  timeout?: number | null;
  version?: number | null;
  origin?: number | null;
  created_at?: string | null;
  updated_at?: string | null;
}

/** What the prompt editor hands the workspace on save: the prompt it was given, edited, plus
 * the save-as-new-version choice, which the workspace removes before any command. */
export type PromptForm = Prompt & { createNewVersion: boolean };

export interface Category {
  id?: number | null;
  name: unknown;
  color: string;
  ord?: number | null;
  created_at?: string | null;
}

export interface Setting {
  id: number;
  key: string;
  value: string;
  description?: string | null;
  created_at?: string | null;
  updated_at?: string | null;
}

export interface ModelBackend {
  id?: number | null;
  name: string;
  provider: string;
  category?: number | null;
  base_url: string;
  api_key: string;
  model: string;
  api_type: string;
  max_tokens?: number | null;
  temperature?: number | null;
  timeout?: number | null;
  is_active: boolean;
  created_at?: string | null;
  updated_at?: string | null;
}

export interface TokenUsage {
  prompt_tokens: number | null;
  completion_tokens: number | null;
  total_tokens: number | null;
}

export interface ModelReply {
  content: string;
  token_usage: TokenUsage | null;
}

export interface ModelCallRequest {
  backend: ModelBackend;
  prompt: string;
  promptTimeout?: number;
}

// Field order matters: the same objects travel on to evaluate_prompt as they are built.
export interface ModelCallResult {
  backendId: number;
  backendName: string;
  provider: string;
  model: string;
  content: string;
  success: boolean;
  error?: string;
  duration: number;
  tokenUsage?: TokenUsage | null;
}

export interface EvaluatorConfig {
  model: string;
  baseUrl: string;
  apiKey: string;
  systemPrompt: string;
  timeout: number;
}

export interface EvaluationScore {
  overall: number | null;
  feedback: string;
}

export interface BackendEvaluation {
  backend_id: number;
  backend_name: string;
  provider: string;
  model: string;
  success: boolean;
  evaluation: EvaluationScore | null;
  error: string | null;
}

export interface EvaluationResponse {
  results: BackendEvaluation[];
  averageScore: number | null;
  overallFeedback: string;
}
