// The fake model endpoint against the real native side: call_model and evaluate_prompt go
// through quillark_test_bridge's /invoke, out over real loopback sockets to the fake endpoint,
// and the replies the page would receive are compared whole.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { startFakeModelEndpoint } from './fakeModelEndpoint.mjs';
import { startTestBridge, withoutTestBridge } from './harness.mjs';

// A proxy from the environment must not carry the native side's loopback calls elsewhere.
for (const name of ['NO_PROXY', 'no_proxy']) {
  process.env[name] = [process.env[name], '127.0.0.1'].filter(Boolean).join(',');
}

const backend = (fields) => ({
  id: 1,
  name: 'Alpha',
  provider: 'openai',
  category: null,
  base_url: '',
  api_key: 'sk-alpha',
  model: 'gpt-fake',
  api_type: 'openai',
  max_tokens: 256,
  temperature: 0.25,
  timeout: 30,
  is_active: true,
  created_at: null,
  updated_at: null,
  ...fields,
});

function deferred() {
  let release;
  const promise = new Promise((done) => (release = done));
  return { promise, release };
}

describe('fake model endpoint through the native side', { skip: withoutTestBridge }, () => {
  let bridge;
  let endpoint;

  const invoke = async (cmd, args) => {
    const reply = await fetch(new URL('invoke', bridge.url), {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ cmd, args }),
    });
    assert.equal(reply.status, 200);
    return reply.json();
  };

  before(async () => {
    bridge = await startTestBridge();
    endpoint = await startFakeModelEndpoint();
  });

  after(async () => {
    await endpoint?.close();
    await bridge?.close();
  });

  beforeEach(() => endpoint.reset());

  it('answers an OpenAI-style call with its content and token usage', async () => {
    endpoint.script({ model: 'gpt-fake' }, { content: 'Hello from the fake', usage: { prompt: 30, completion: 12 } });
    const envelope = await invoke('call_model', {
      backend: backend({ base_url: `${endpoint.url}/v1/` }),
      prompt: 'Say hi to 世界',
    });
    assert.deepEqual(envelope, {
      ok: true,
      value: { content: 'Hello from the fake', token_usage: { prompt_tokens: 30, completion_tokens: 12, total_tokens: 42 } },
    });
    assert.equal(endpoint.requests.length, 1);
    const [request] = endpoint.requests;
    assert.equal(request.method, 'POST');
    assert.equal(request.path, '/v1/chat/completions');
    assert.equal(request.headers.authorization, 'Bearer sk-alpha');
    assert.equal(request.headers['content-type'], 'application/json');
    assert.deepEqual(request.body, {
      max_tokens: 256,
      messages: [{ content: 'Say hi to 世界', role: 'user' }],
      model: 'gpt-fake',
      temperature: 0.25,
    });
  });

  it('answers an Anthropic-style call, with no usage when the reply has none', async () => {
    endpoint.script({ model: 'claude-fake' }, { content: 'Bonjour', usage: { prompt: 7, completion: 5 }, once: true });
    endpoint.script({ model: 'claude-fake' }, { content: 'again', usage: null });
    const anthropic = backend({
      id: 2, name: 'Bravo', provider: 'Anthropic', base_url: endpoint.url, api_key: 'sk-bravo',
      model: 'claude-fake', max_tokens: null, temperature: null,
    });
    assert.deepEqual(await invoke('call_model', { backend: anthropic, prompt: 'hi' }), {
      ok: true,
      value: { content: 'Bonjour', token_usage: { prompt_tokens: 7, completion_tokens: 5, total_tokens: 12 } },
    });
    assert.deepEqual(await invoke('call_model', { backend: anthropic, prompt: 'hi' }), {
      ok: true,
      value: { content: 'again', token_usage: null },
    });
    const [request] = endpoint.requests;
    assert.equal(request.path, '/v1/messages');
    assert.equal(request.headers['x-api-key'], 'sk-bravo');
    assert.equal(request.headers['anthropic-version'], '2023-06-01');
    assert.equal(request.headers.authorization, undefined);
    assert.deepEqual(request.body, { max_tokens: 4096, messages: [{ content: 'hi', role: 'user' }], model: 'claude-fake' });
  });

  it('turns HTTP failures into the command texts', async () => {
    endpoint.script({ model: 'scripted-401' }, { status: 401, body: 'bad' });
    endpoint.script({ model: 'keyed' }, { content: 'never', apiKey: 'sk-right' });
    endpoint.script({ model: 'not-json' }, { status: 200, body: 'plain words' });
    const call = (model, fields = {}) =>
      invoke('call_model', { backend: backend({ base_url: `${endpoint.url}/v1`, model, ...fields }), prompt: 'x' });

    assert.deepEqual(await call('scripted-401'), { ok: false, error: 'API调用失败 (401 Unauthorized): bad' });
    assert.deepEqual(await call('keyed', { api_key: 'sk-wrong' }), {
      ok: false,
      error:
        'API调用失败 (401 Unauthorized): {"error":{"message":"Incorrect API key provided.","type":"invalid_request_error","code":"invalid_api_key"}}',
    });
    const unparsable = await call('not-json');
    assert.equal(unparsable.ok, false);
    assert.match(unparsable.error, /^解析响应失败: /);
    assert.deepEqual(await call('whatever', { provider: 'glm' }), { ok: false, error: '不支持的模型提供商: glm' });
    assert.equal(endpoint.requests.length, 3);
  });

  it('holds a delayed answer while the other calls proceed', async () => {
    const gate = deferred();
    endpoint.script({ model: 'slow' }, { content: 'slow answer', until: gate.promise });
    endpoint.script({ model: 'fast' }, { content: 'fast answer', delay: 50 });
    const slow = invoke('call_model', { backend: backend({ base_url: `${endpoint.url}/v1`, model: 'slow' }), prompt: 'a' });
    await endpoint.waitForRequests(1);
    // The native side runs each call as its own task: the fast one is answered while the slow
    // one is still held open.
    const fast = await invoke('call_model', { backend: backend({ id: 2, base_url: `${endpoint.url}/v1`, model: 'fast' }), prompt: 'b' });
    assert.equal(fast.value.content, 'fast answer');
    gate.release();
    assert.equal((await slow).value.content, 'slow answer');
  });

  it('ends a call that gets no answer at its time-out', async () => {
    endpoint.script({ model: 'silent' }, { hold: true });
    const envelope = await invoke('call_model', {
      backend: backend({ base_url: `${endpoint.url}/v1`, model: 'silent' }),
      prompt: 'anyone?',
      promptTimeout: 1,
    });
    assert.equal(envelope.ok, false);
    assert.match(envelope.error, /^HTTP请求失败: .*(timed out|Timeout)/i);
  });

  describe('evaluate_prompt', () => {
    const systemPrompt = '# 角色\n\n评估提示词';
    const config = (fields = {}) => ({
      model: 'grader-fake',
      baseUrl: `${endpoint.url}/grader/v1`,
      apiKey: 'sk-eval',
      systemPrompt,
      timeout: 20,
      ...fields,
    });
    const results = [
      { backendId: 1, backendName: 'Alpha', provider: 'openai', model: 'gpt-fake', content: 'Hi Ann', success: true, duration: 812, tokenUsage: { prompt_tokens: 1, completion_tokens: 2, total_tokens: 3 } },
      { backendId: 2, backendName: 'Bravo', provider: 'anthropic', model: 'claude-fake', content: '', success: false, error: 'API调用失败 (401 Unauthorized): bad', duration: 15 },
    ];
    let promptId;

    before(async () => {
      const created = await invoke('create_prompt', {
        promptData: {
          id: null, name: 'Greeter', description: null, content: 'Hello {{name}}', category: null, tags: [],
          variables: { name: 'Ann' }, default_values: {}, score: null, timeout: null, version: null,
          origin: null, created_at: null, updated_at: null,
        },
      });
      assert.equal(created.ok, true);
      promptId = created.value;
    });

    const storedScore = async () => (await invoke('get_prompt', { id: promptId })).value.score;

    it('grades through the evaluator and stores the rounded average on the prompt', async () => {
      endpoint.script(
        { path: '/grader/v1/chat/completions', model: 'grader-fake' },
        { evaluation: { scores: [{ backend_id: '1', backend_name: 'Alpha', score: 8 }], average_score: 7.25, suggestion: 'Add an example.' } },
      );
      const envelope = await invoke('evaluate_prompt', {
        promptContent: 'Hello Ann',
        modelResults: results,
        evaluatorConfig: config(),
        promptId,
      });
      assert.deepEqual(envelope, {
        ok: true,
        value: {
          results: [
            { backend_id: 1, backend_name: 'Alpha', provider: 'openai', model: 'gpt-fake', success: true, evaluation: { overall: 8, feedback: 'Add an example.' }, error: null },
            { backend_id: 2, backend_name: 'Bravo', provider: 'anthropic', model: 'claude-fake', success: false, evaluation: null, error: 'API调用失败 (401 Unauthorized): bad' },
          ],
          averageScore: 7.25,
          overallFeedback: 'Add an example.',
        },
      });
      assert.equal(await storedScore(), 7.3);

      const [request] = endpoint.requests;
      assert.equal(request.headers.authorization, 'Bearer sk-eval');
      assert.equal(request.body.model, 'grader-fake');
      assert.equal(request.body.max_tokens, 2000);
      assert.equal(request.body.temperature, 0.1);
      assert.deepEqual(request.body.messages[0], { content: systemPrompt, role: 'system' });
      const asked = request.body.messages[1];
      assert.equal(asked.role, 'user');
      assert.ok(asked.content.includes('Hello Ann'));
      assert.ok(asked.content.includes('<response>Hi Ann</response>'));
      assert.ok(asked.content.includes('backend model id: 1'));
      assert.ok(!asked.content.includes('Bravo'), 'a failed answer is not shown to the evaluator');
    });

    it('reports a failing evaluator with its status and stores nothing', async () => {
      const earlier = await storedScore();
      endpoint.script({ path: '/grader/v1/chat/completions' }, { status: 500, body: 'boom', once: true });
      assert.deepEqual(
        await invoke('evaluate_prompt', { promptContent: 'Hello Ann', modelResults: results, evaluatorConfig: config(), promptId }),
        { ok: false, error: '评估API调用失败 (500 Internal Server Error): boom' },
      );
      endpoint.script({ path: '/grader/v1/chat/completions' }, { content: 'I cannot grade this.' });
      const ungraded = await invoke('evaluate_prompt', { promptContent: 'Hello Ann', modelResults: results, evaluatorConfig: config(), promptId });
      assert.equal(ungraded.ok, false);
      assert.match(ungraded.error, /^解析评估响应失败: /);
      assert.equal(await storedScore(), earlier);
    });
  });
});

describe('fake model endpoint on its own', () => {
  let endpoint;
  before(async () => {
    endpoint = await startFakeModelEndpoint();
  });
  after(async () => endpoint?.close());

  const post = (path, headers, body) =>
    fetch(`${endpoint.url}${path}`, { method: 'POST', headers: { 'content-type': 'application/json', ...headers }, body: JSON.stringify(body) });

  it('refuses requests that miss their format headers or have no scripted answer', async () => {
    endpoint.script({ model: 'm' }, { content: 'ok' });
    const noAuth = await post('/v1/chat/completions', {}, { model: 'm' });
    assert.equal(noAuth.status, 400);
    assert.match(await noAuth.text(), /authorization: Bearer/);
    const noVersion = await post('/v1/messages', { 'x-api-key': 'k' }, { model: 'm' });
    assert.equal(noVersion.status, 400);
    assert.match(await noVersion.text(), /anthropic-version/);
    const unscripted = await post('/v1/chat/completions', { authorization: 'Bearer k' }, { model: 'other' });
    assert.equal(unscripted.status, 400);
    assert.equal(await unscripted.text(), 'no scripted answer for model other at /v1/chat/completions');
    const anthropic = await post('/v1/messages', { 'x-api-key': 'k', 'anthropic-version': '2023-06-01' }, { model: 'm' });
    assert.deepEqual((await anthropic.json()).content, [{ type: 'text', text: 'ok' }]);
    assert.deepEqual(
      endpoint.requests.map((r) => [r.method, r.path, r.style, r.body.model]),
      [
        ['POST', '/v1/chat/completions', 'openai', 'm'],
        ['POST', '/v1/messages', 'anthropic', 'm'],
        ['POST', '/v1/chat/completions', 'openai', 'other'],
        ['POST', '/v1/messages', 'anthropic', 'm'],
      ],
    );
  });
});
