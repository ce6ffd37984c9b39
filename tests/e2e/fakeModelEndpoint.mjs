// A scripted model endpoint on 127.0.0.1 for the browser journeys, speaking the two wire
// formats the native side sends:
//   OpenAI style     POST {base}/chat/completions   Authorization: Bearer <key>
//   Anthropic style  POST {base}/v1/messages        x-api-key: <key>, anthropic-version: <date>
// (the evaluator uses the OpenAI style). Every request is recorded with its method, path,
// headers and parsed body; each is answered from the script, first matching entry first.
//
//   const endpoint = await startFakeModelEndpoint();
//   endpoint.script({ model: 'gpt-x' }, { content: 'Hi', usage: { prompt: 3, completion: 4 } });
//   endpoint.script({ model: 'bad' }, { status: 401, body: 'bad' });
//   endpoint.script({ path: '/grader/v1/chat/completions' }, { evaluation: { scores: [...], average_score: 7.5, suggestion: '...' } });
//   ... backend.base_url = endpoint.url + '/v1' (OpenAI style) or endpoint.url (Anthropic style)
//   await endpoint.close();
//
// A reply (all fields optional):
//   content      the answer text (default "fake answer from <model>")
//   usage        { prompt, completion, total } token counts; OpenAI style sends all three (total
//                defaults to their sum), Anthropic style sends input and output; null sends none
//   evaluation   an evaluator answer: the object is sent as the answer text, JSON-encoded
//   delay        milliseconds to wait before answering
//   until        a promise; the answer waits until it settles (a call held open at will)
//   hold         true: never answer (the client's time-out ends the exchange)
//   status, body an HTTP failure: that status with that body (a text, or an object sent as JSON)
//   apiKey       the key the request must carry; any other key gets 401 with an OpenAI- or
//                Anthropic-shaped error body
//   once         true: the entry answers one request and is then used up
// A request that matches no entry, or that misses its format's headers, is answered 400 with a
// text naming what is wrong, so a journey that sends the wrong thing fails loudly.
import { EventEmitter } from 'node:events';
import { createServer } from 'node:http';

const OPENAI_SUFFIX = '/chat/completions';
const ANTHROPIC_SUFFIX = '/v1/messages';

function styleOf(path) {
  if (path.endsWith(ANTHROPIC_SUFFIX)) return 'anthropic';
  if (path.endsWith(OPENAI_SUFFIX)) return 'openai';
  return null;
}

function parseBody(raw) {
  try {
    return JSON.parse(raw);
  } catch {
    return raw;
  }
}

function keyOf(style, headers) {
  if (style === 'anthropic') return headers['x-api-key'];
  const auth = headers.authorization ?? '';
  return auth.startsWith('Bearer ') ? auth.slice('Bearer '.length) : undefined;
}

function missingHeaders(style, headers) {
  if (style === 'anthropic') {
    return ['x-api-key', 'anthropic-version'].filter((name) => headers[name] === undefined);
  }
  return (headers.authorization ?? '').startsWith('Bearer ') ? [] : ['authorization: Bearer'];
}

function openaiReply(model, content, usage) {
  const reply = {
    id: 'chatcmpl-fake',
    object: 'chat.completion',
    created: 1700000000,
    model,
    choices: [{ index: 0, message: { role: 'assistant', content }, finish_reason: 'stop' }],
  };
  if (usage) {
    reply.usage = {
      prompt_tokens: usage.prompt,
      completion_tokens: usage.completion,
      total_tokens: usage.total ?? usage.prompt + usage.completion,
    };
  }
  return reply;
}

function anthropicReply(model, content, usage) {
  const reply = {
    id: 'msg_fake',
    type: 'message',
    role: 'assistant',
    model,
    content: [{ type: 'text', text: content }],
    stop_reason: 'end_turn',
  };
  if (usage) reply.usage = { input_tokens: usage.prompt, output_tokens: usage.completion };
  return reply;
}

function refusedKeyBody(style) {
  return style === 'anthropic'
    ? { type: 'error', error: { type: 'authentication_error', message: 'invalid x-api-key' } }
    : { error: { message: 'Incorrect API key provided.', type: 'invalid_request_error', code: 'invalid_api_key' } };
}

function matches(match, request) {
  return (
    (match.model === undefined || match.model === request.body?.model) &&
    (match.path === undefined || match.path === request.path) &&
    (match.style === undefined || match.style === request.style)
  );
}

export async function startFakeModelEndpoint() {
  const entries = [];
  const requests = [];
  const arrivals = new EventEmitter();
  const sockets = new Set();
  const timers = new Set();

  const send = (response, status, body) => {
    if (response.writableEnded || response.destroyed) return;
    const json = typeof body !== 'string';
    response.writeHead(status, {
      'content-type': json ? 'application/json' : 'text/plain; charset=utf-8',
      connection: 'close',
    });
    response.end(json ? JSON.stringify(body) : body);
  };

  const sleep = (ms) =>
    new Promise((done) => {
      const timer = setTimeout(() => {
        timers.delete(timer);
        done();
      }, ms);
      timers.add(timer);
    });

  async function answer(request, response) {
    const { style } = request;
    if (request.method !== 'POST') return send(response, 405, 'POST only');
    if (!style) return send(response, 404, `no model route at ${request.path}`);
    const missing = missingHeaders(style, request.headers);
    if (missing.length) return send(response, 400, `missing headers for the ${style} format: ${missing.join(', ')}`);
    if (typeof request.body !== 'object' || request.body === null) return send(response, 400, 'body is not JSON');

    const index = entries.findIndex((entry) => matches(entry.match, request));
    if (index < 0) return send(response, 400, `no scripted answer for model ${request.body.model} at ${request.path}`);
    const { reply } = entries[index];
    if (entries[index].reply.once) entries.splice(index, 1);

    if (reply.hold) return; // the client's time-out or the endpoint's close ends it
    if (reply.until) await reply.until.catch(() => {});
    if (reply.delay) await sleep(reply.delay);

    if (reply.apiKey !== undefined && keyOf(style, request.headers) !== reply.apiKey) {
      return send(response, 401, refusedKeyBody(style));
    }
    if (reply.status !== undefined) return send(response, reply.status, reply.body ?? '');

    const model = request.body.model;
    const content =
      reply.evaluation !== undefined ? JSON.stringify(reply.evaluation) : (reply.content ?? `fake answer from ${model}`);
    const usage = reply.usage === undefined ? { prompt: 10, completion: 5 } : reply.usage;
    send(response, 200, style === 'anthropic' ? anthropicReply(model, content, usage) : openaiReply(model, content, usage));
  }

  const server = createServer((incoming, response) => {
    const chunks = [];
    incoming.on('data', (chunk) => chunks.push(chunk));
    incoming.on('end', () => {
      const path = new URL(incoming.url, 'http://127.0.0.1').pathname;
      const rawBody = Buffer.concat(chunks).toString('utf8');
      const request = {
        method: incoming.method,
        path,
        style: styleOf(path),
        headers: { ...incoming.headers },
        body: parseBody(rawBody),
        rawBody,
      };
      requests.push(request);
      arrivals.emit('request', request);
      answer(request, response).catch((error) => send(response, 500, `fake endpoint fault: ${error.message}`));
    });
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.once('close', () => sockets.delete(socket));
  });
  await new Promise((ready, failed) => {
    server.once('error', failed);
    server.listen(0, '127.0.0.1', ready);
  });
  const url = `http://127.0.0.1:${server.address().port}`;

  return {
    /** "http://127.0.0.1:<port>", without a trailing slash. */
    url,
    /** Every request so far, in arrival order. */
    requests,
    /** Adds a scripted answer for the requests that match (model, path, style; all optional). */
    script(match, reply = {}) {
      entries.push({ match, reply });
    },
    /** Forgets the script and the recorded requests. */
    reset() {
      entries.length = 0;
      requests.length = 0;
    },
    /** Resolves once `count` requests have arrived (counting those already recorded). */
    waitForRequests(count) {
      if (requests.length >= count) return Promise.resolve(requests.slice(0, count));
      return new Promise((done) => {
        const check = () => {
          if (requests.length < count) return;
          arrivals.off('request', check);
          done(requests.slice(0, count));
        };
        arrivals.on('request', check);
      });
    },
    async close() {
      for (const timer of timers) clearTimeout(timer);
      timers.clear();
      const closed = new Promise((done) => server.close(done));
      for (const socket of sockets) socket.destroy();
      await closed;
    },
  };
}
