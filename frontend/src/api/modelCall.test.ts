import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke } from './invoke';
import { modelCallApi } from './modelCall';
import type { ModelBackend, ModelCallRequest } from './types';

vi.mock('./invoke', () => ({ invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

function backend(id: number): ModelBackend {
  return {
    id,
    name: `backend ${id}`,
    provider: 'openai',
    base_url: 'http://127.0.0.1:9/v1',
    api_key: 'k',
    model: `model-${id}`,
    api_type: 'openai',
    is_active: true,
  };
}

function request(id: number, promptTimeout?: number): ModelCallRequest {
  return promptTimeout === undefined
    ? { backend: backend(id), prompt: `prompt ${id}` }
    : { backend: backend(id), prompt: `prompt ${id}`, promptTimeout };
}

class NamedError extends Error {
  constructor(message: string, name: string) {
    super(message);
    this.name = name;
  }
}

beforeEach(() => {
  invokeMock.mockReset();
  vi.useFakeTimers();
  vi.setSystemTime(1_000_000);
});

afterEach(() => {
  vi.useRealTimers();
});

// Resolves or rejects after the given number of fake milliseconds.
function settleAfter(ms: number, outcome: { value?: unknown; reason?: unknown }) {
  return new Promise((resolve, reject) =>
    setTimeout(() => ('reason' in outcome ? reject(outcome.reason) : resolve(outcome.value)), ms),
  );
}

describe('callModel', () => {
  it('builds the success result, fields in order, with the measured duration', async () => {
    const usage = { prompt_tokens: 3, completion_tokens: 4, total_tokens: 7 };
    invokeMock.mockReturnValue(settleAfter(250, { value: { content: 'hi', token_usage: usage } }) as Promise<never>);
    const pending = modelCallApi.callModel(request(1, 45));
    await vi.advanceTimersByTimeAsync(250);
    const result = await pending;
    expect(invokeMock).toHaveBeenCalledWith('call_model', {
      backend: backend(1),
      prompt: 'prompt 1',
      promptTimeout: 45,
    });
    expect(Object.keys(result)).toEqual([
      'backendId', 'backendName', 'provider', 'model', 'content', 'success', 'duration', 'tokenUsage',
    ]);
    expect(result).toEqual({
      backendId: 1,
      backendName: 'backend 1',
      provider: 'openai',
      model: 'model-1',
      content: 'hi',
      success: true,
      duration: 250,
      tokenUsage: usage,
    });
  });

  it('leaves an absent prompt time-out out of the arguments', async () => {
    invokeMock.mockResolvedValue({ content: 'x', token_usage: null });
    await modelCallApi.callModel(request(1));
    expect(Object.keys(invokeMock.mock.calls[0][1]!)).toEqual(['backend', 'prompt']);
  });

  it.each([
    ['usage null', { content: 'a', token_usage: null }, 'a', null],
    ['content empty', { content: '', token_usage: null }, '', null],
    ['content missing', { token_usage: null }, '', null],
  ])('success with %s', async (_case, reply, content, tokenUsage) => {
    invokeMock.mockResolvedValue(reply);
    const result = await modelCallApi.callModel(request(2));
    expect(result.content).toBe(content);
    expect(result.tokenUsage).toBe(tokenUsage);
  });

  it.each<[string, unknown, string]>([
    ['a command text passes unchanged', 'HTTP请求失败: connection refused', 'HTTP请求失败: connection refused'],
    ['a status text keeps its own words, no hint', 'API调用失败 (401 Unauthorized): {}', 'API调用失败 (401 Unauthorized): {}'],
    ['network', new TypeError('Failed to fetch'), 'Failed to fetch - 网络连接失败，请检查网络连接和模型后端地址'],
    ['network in Chinese', new Error('网络断开'), '网络断开 - 网络连接失败，请检查网络连接和模型后端地址'],
    ['401 before 404: the order decides', new Error('404 Unauthorized'), '404 Unauthorized - API密钥无效或已过期，请检查模型后端的API密钥配置'],
    ['403', new Error('Forbidden'), 'Forbidden - 访问被拒绝，请检查API权限设置'],
    ['404', new Error('Not Found'), 'Not Found - 模型不存在或路径错误，请检查模型名称和API地址'],
    ['429', new Error('status 429'), 'status 429 - 请求过于频繁，请稍后重试'],
    ['500', new Error('Internal Server Error'), 'Internal Server Error - 服务器内部错误，请联系模型服务提供商'],
    ['tests are case-sensitive', new Error('not found'), 'not found - 错误类型: Error'],
    ['no matching row names the error type', new NamedError('boom', 'RangeError'), 'boom - 错误类型: RangeError'],
    ['an error without a name', new NamedError('boom', ''), 'boom - 错误类型: Unknown'],
    ['any other value as JSON', { code: 7 }, '调用失败: {"code":7}'],
    ['a number', 42, '调用失败: 42'],
  ])('failure: %s', async (_case, rejection, error) => {
    invokeMock.mockReturnValue(settleAfter(80, { reason: rejection }) as Promise<never>);
    const pending = modelCallApi.callModel(request(3));
    await vi.advanceTimersByTimeAsync(80);
    const result = await pending;
    expect(Object.keys(result)).toEqual([
      'backendId', 'backendName', 'provider', 'model', 'content', 'success', 'error', 'duration',
    ]);
    expect(result).toMatchObject({ backendId: 3, content: '', success: false, error, duration: 80 });
  });
});

describe('callModels', () => {
  it('starts every call before awaiting any and keeps request order', async () => {
    const delays: Record<string, number> = { 'prompt 1': 30, 'prompt 2': 90, 'prompt 3': 10 };
    invokeMock.mockImplementation((_cmd, args) => {
      const prompt = (args as { prompt: string }).prompt;
      if (prompt === 'prompt 3') return settleAfter(delays[prompt], { reason: 'late failure' }) as Promise<never>;
      return settleAfter(delays[prompt], { value: { content: prompt, token_usage: null } }) as Promise<never>;
    });
    const pending = modelCallApi.callModels([request(1), request(2), request(3)]);
    // All three are on their way before a single one has answered.
    expect(invokeMock).toHaveBeenCalledTimes(3);
    await vi.advanceTimersByTimeAsync(90);
    const results = await pending;
    expect(results.map((r) => [r.backendId, r.success, r.content, r.duration])).toEqual([
      [1, true, 'prompt 1', 30],
      [2, true, 'prompt 2', 90],
      [3, false, '', 10],
    ]);
    expect(results[2].error).toBe('late failure');
  });

  it('gives an empty list for no requests', async () => {
    await expect(modelCallApi.callModels([])).resolves.toEqual([]);
    expect(invokeMock).not.toHaveBeenCalled();
  });
});
