// Model calls never reject: a failed backend becomes a result with success false, so one bad
// backend costs the others nothing.
import { invoke } from './invoke';
import type { ModelCallRequest, ModelCallResult, ModelReply } from './types';

// First matching row wins; the tests are case-sensitive substring tests on the message.
const errorHints: ReadonlyArray<readonly [readonly string[], string]> = [
  [['Failed to fetch', '网络'], '网络连接失败，请检查网络连接和模型后端地址'],
  [['401', 'Unauthorized'], 'API密钥无效或已过期，请检查模型后端的API密钥配置'],
  [['403', 'Forbidden'], '访问被拒绝，请检查API权限设置'],
  [['404', 'Not Found'], '模型不存在或路径错误，请检查模型名称和API地址'],
  [['429', 'Too Many Requests'], '请求过于频繁，请稍后重试'],
  [['500', 'Internal Server Error'], '服务器内部错误，请联系模型服务提供商'],
];

function hintFor(error: Error): string {
  const row = errorHints.find(([needles]) => needles.some((n) => error.message.includes(n)));
  return row ? row[1] : `错误类型: ${error.name || 'Unknown'}`;
}

// Command and shell failures arrive as plain texts and already say what went wrong (an HTTP
// status with its reason, for example); only error objects from the page itself get a hint.
export function describeCallFailure(failure: unknown): string {
  if (failure instanceof Error) return `${failure.message} - ${hintFor(failure)}`;
  if (typeof failure === 'string') return failure;
  return `调用失败: ${JSON.stringify(failure)}`;
}

function failureResult(request: ModelCallRequest, error: string, duration: number): ModelCallResult {
  const { backend } = request;
  return {
    backendId: backend.id as number,
    backendName: backend.name,
    provider: backend.provider,
    model: backend.model,
    content: '',
    success: false,
    error,
    duration,
  };
}

async function callModel(request: ModelCallRequest): Promise<ModelCallResult> {
  const startedAt = Date.now();
  const args: Record<string, unknown> = { backend: request.backend, prompt: request.prompt };
  if (request.promptTimeout !== undefined) args.promptTimeout = request.promptTimeout;
  try {
    const reply = await invoke<ModelReply | null>('call_model', args);
    const { backend } = request;
    return {
      backendId: backend.id as number,
      backendName: backend.name,
      provider: backend.provider,
      model: backend.model,
      content: reply?.content || '',
      success: true,
      duration: Date.now() - startedAt,
      tokenUsage: reply?.token_usage ?? null,
    };
  } catch (failure) {
    return failureResult(request, describeCallFailure(failure), Date.now() - startedAt);
  }
}

// Every call is started before any is awaited, so the backends answer in parallel; the
// results still come back in request order.
async function callModels(requests: ModelCallRequest[]): Promise<ModelCallResult[]> {
  const settled = await Promise.allSettled(requests.map((request) => callModel(request)));
  return settled.map((outcome, index) =>
    outcome.status === 'fulfilled'
      ? outcome.value
      : failureResult(
          requests[index],
          outcome.reason instanceof Error ? outcome.reason.message : '调用失败',
          0,
        ),
  );
}

export const modelCallApi = { callModel, callModels };
