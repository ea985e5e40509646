// The providers' own client libraries against the scripted provider: each reply that our tests script must read in
// them as it reads in our clients, or the stand-in teaches our clients a wire that no provider speaks.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import Anthropic from '@anthropic-ai/sdk';
import { GoogleGenAI } from '@google/genai';
import { OAuth2Client } from 'google-auth-library';
import OpenAI from 'openai';

const BIN = process.env.ORRIVANE_BIN ?? fileURLToPath(new URL('../../../build/bin', import.meta.url));
const KEY = 'dummy-key';
const ARGUMENTS = { query: 'duty of care', limit: '3', note: 'ünïcode “quoted”' };
const ERRORS = [429, 500, 503];

let provider;
let home;
let url;

before(async () => {
  home = await mkdtemp(join(tmpdir(), 'clients-'));
  provider = spawn(join(BIN, 'scripted_provider'), [], { env: { HOME: home }, stdio: ['ignore', 'pipe', 'inherit'] });
  url = await new Promise((resolve, reject) => {
    let output = '';
    provider.on('error', reject).on('exit', () => reject(new Error(`scripted_provider ended early:\n${output}`)));
    provider.stdout.on('data', (chunk) => {
      output += chunk;
      const found = /listening on (\S+)\n/.exec(output);
      if (found) resolve(found[1]);
    });
  });
});

after(async () => {
  provider?.kill();
  await rm(home, { recursive: true, force: true });
});

async function control(path, body = {}) {
  const reply = await fetch(url + path, { method: path === '/script/requests' ? 'GET' : 'POST', body: path === '/script/requests' ? undefined : JSON.stringify(body) });
  assert.equal(reply.status, 200, path);
  return reply.json();
}

/** Every request from now on gets `reply`. */
async function next(reply) {
  await control('/script/reset');
  await control('/script', { otherwise: reply });
}

const lastRequest = async () => (await control('/script/requests')).requests.at(-1);

async function rejects(promise, status, message) {
  await assert.rejects(promise, (error) => {
    assert.equal(error.status, status);
    assert.match(error.message, new RegExp(message));
    return true;
  });
}

describe('OpenAI Responses', () => {
  const client = () => new OpenAI({ apiKey: KEY, baseURL: `${url}/v1`, maxRetries: 0 });
  const ask = (extra = {}) => client().responses.create({ model: 'gpt-5', input: [{ role: 'user', content: 'Say it.' }], ...extra });

  test('text and JSON read as the text', async () => {
    await next('Why does that matter?');
    assert.equal((await ask()).output_text, 'Why does that matter?');
    await next({ json: { move: 'A', why: ['one'] } });
    assert.deepEqual(JSON.parse((await ask()).output_text), { move: 'A', why: ['one'] });
  });

  test('a tool call, and the follow-up that answers it', async () => {
    await next({ tool_calls: [{ name: 'search_web', arguments: ARGUMENTS }] });
    const reply = await ask({ tools: [{ type: 'function', name: 'search_web', parameters: { type: 'object', properties: {} } }] });
    const [call] = reply.output.filter((item) => item.type === 'function_call');
    assert.equal(call.name, 'search_web');
    assert.deepEqual(JSON.parse(call.arguments), ARGUMENTS);

    await next('Done.');
    const input = [{ role: 'user', content: 'Say it.' }, ...reply.output, { type: 'function_call_output', call_id: call.call_id, output: 'three results' }];
    assert.equal((await client().responses.create({ model: 'gpt-5', input })).output_text, 'Done.');
    assert.deepEqual((await lastRequest()).tool_results, ['three results']);
  });

  test('a refusal, a cut-off and a block by the content filter', async () => {
    await next({ refusal: true, text: 'Not this.' });
    const refused = await ask();
    assert.equal(refused.output_text, '');
    assert.deepEqual(refused.output.flatMap((item) => item.content ?? []).map((block) => [block.type, block.refusal]), [['refusal', 'Not this.']]);
    await next({ cut_off: true });
    const cut = await ask();
    assert.deepEqual([cut.status, cut.incomplete_details], ['incomplete', { reason: 'max_output_tokens' }]);
    await next({ blocked: true });
    const blocked = await ask();
    assert.deepEqual([blocked.status, blocked.incomplete_details, blocked.output_text], ['incomplete', { reason: 'content_filter' }, '']);
  });

  test('error statuses in the service\'s own form', async () => {
    for (const status of ERRORS) {
      await next({ status, text: `scripted ${status}` });
      await rejects(ask(), status, `scripted ${status}`);
      await assert.rejects(ask(), (error) => {
        assert.ok(error instanceof OpenAI.APIError);
        assert.deepEqual(Object.keys(error.error), ['message', 'type', 'param', 'code']);
        assert.equal(error.code, status === 429 ? 'rate_limit_exceeded' : null);
        return error.error.message === `scripted ${status}`;
      });
    }
  });
});

describe('DeepSeek chat completions', () => {
  const client = () => new OpenAI({ apiKey: KEY, baseURL: url, maxRetries: 0 });
  const ask = (extra = {}) => client().chat.completions.create({ model: 'deepseek-v4', messages: [{ role: 'user', content: 'Say it.' }], ...extra });

  test('text, JSON, a tool call and its follow-up', async () => {
    await next('Why does that matter?');
    assert.equal((await ask()).choices[0].message.content, 'Why does that matter?');
    await next({ json: { move: 'A' } });
    assert.deepEqual(JSON.parse((await ask({ response_format: { type: 'json_object' } })).choices[0].message.content), { move: 'A' });

    await next({ tool_calls: [{ name: 'search_web', arguments: ARGUMENTS }] });
    const tools = [{ type: 'function', function: { name: 'search_web', parameters: { type: 'object', properties: {} } } }];
    const [choice] = (await ask({ tools })).choices;
    assert.equal(choice.finish_reason, 'tool_calls');
    const [call] = choice.message.tool_calls;
    assert.deepEqual([call.function.name, JSON.parse(call.function.arguments)], ['search_web', ARGUMENTS]);

    await next('Done.');
    const messages = [{ role: 'user', content: 'Say it.' }, choice.message, { role: 'tool', tool_call_id: call.id, content: 'three results' }];
    assert.equal((await client().chat.completions.create({ model: 'deepseek-v4', messages, tools })).choices[0].message.content, 'Done.');
    assert.deepEqual((await lastRequest()).tool_results, ['three results']);
  });

  test('a refusal, a cut-off and error statuses', async () => {
    await next({ refusal: true });
    assert.equal((await ask()).choices[0].finish_reason, 'content_filter');
    await next({ cut_off: true });
    assert.equal((await ask()).choices[0].finish_reason, 'length');
    for (const status of ERRORS) {
      await next({ status, text: `scripted ${status}` });
      await rejects(ask(), status, `scripted ${status}`);
    }
  });
});

describe('Claude messages', () => {
  const client = () => new Anthropic({ apiKey: KEY, baseURL: url, maxRetries: 0 });
  const request = (extra = {}) => ({ model: 'claude-opus-5', max_tokens: 4000, messages: [{ role: 'user', content: 'Say it.' }], ...extra });
  const texts = (message) => message.content.filter((block) => block.type === 'text').map((block) => block.text).join('\n');
  const tools = [{ name: 'search_web', description: 'Searches.', input_schema: { type: 'object', properties: {} } }];

  test('text and JSON, streamed and not', async () => {
    await next('Why does that matter?');
    assert.equal(texts(await client().messages.create(request())), 'Why does that matter?');
    await next('Why does that matter?');
    assert.equal(texts(await client().messages.stream(request()).finalMessage()), 'Why does that matter?');
    await next({ json: { move: 'A' } });
    assert.deepEqual(JSON.parse(texts(await client().messages.stream(request()).finalMessage())), { move: 'A' });
  });

  test('a stream whose tool arguments come in pieces, and the follow-up', async () => {
    await next({ tool_calls: [{ name: 'search_web', arguments: ARGUMENTS }], text: 'Looking.' });
    const message = await client().messages.stream(request({ tools })).finalMessage();
    const [call] = message.content.filter((block) => block.type === 'tool_use');
    assert.deepEqual([message.stop_reason, texts(message), call.name, call.input], ['tool_use', 'Looking.', 'search_web', ARGUMENTS]);

    await next('Done.');
    const messages = [
      { role: 'user', content: 'Say it.' },
      { role: 'assistant', content: message.content },
      { role: 'user', content: [{ type: 'tool_result', tool_use_id: call.id, content: 'three results' }] },
    ];
    assert.equal(texts(await client().messages.stream(request({ tools, messages })).finalMessage()), 'Done.');
    assert.deepEqual((await lastRequest()).tool_results, ['three results']);
  });

  test('a refusal, a cut-off and error statuses', async () => {
    await next({ refusal: true, text: 'Not this.' });
    const refused = await client().messages.stream(request()).finalMessage();
    assert.deepEqual([refused.stop_reason, refused.stop_details?.explanation, texts(refused)], ['refusal', 'Not this.', '']);
    await next({ cut_off: true, text: 'Half' });
    const cut = await client().messages.create(request());
    assert.deepEqual([cut.stop_reason, texts(cut)], ['max_tokens', 'Half']);
    for (const status of ERRORS) {
      await next({ status, text: `scripted ${status}` });
      await rejects(client().messages.stream(request()).finalMessage(), status, `scripted ${status}`);
      const kinds = { 429: 'rate_limit_error', 500: 'api_error', 503: 'overloaded_error' };
      await assert.rejects(client().messages.create(request()), (error) => {
        assert.ok(error instanceof Anthropic.APIError);
        assert.deepEqual([error.error.type, error.error.error.type], ['error', kinds[status]]);
        return error.error.error.message === `scripted ${status}`;
      });
    }
  });
});

const googleClients = {
  Gemini: () => new GoogleGenAI({ apiKey: KEY, httpOptions: { baseUrl: url } }),
  'Vertex AI': () => {
    const authClient = new OAuth2Client();
    authClient.setCredentials({ access_token: KEY, expiry_date: Date.now() + 3_600_000 });
    return new GoogleGenAI({ vertexai: true, project: 'qrv-kg', location: 'us-central1', googleAuthOptions: { authClient }, httpOptions: { baseUrl: url } });
  },
};

for (const [name, client] of Object.entries(googleClients)) {
  describe(`${name} generateContent`, () => {
    const ask = (config = {}, contents = 'Say it.') => client().models.generateContent({ model: 'gemini-2.5-pro', contents, config });
    const declarations = [{ functionDeclarations: [{ name: 'search_web', description: 'Searches.', parameters: { type: 'OBJECT', properties: {} } }] }];

    test('text, JSON, a tool call and its follow-up', async () => {
      await next('Why does that matter?');
      assert.equal((await ask()).text, 'Why does that matter?');
      assert.equal((await lastRequest()).service, name === 'Gemini' ? 'gemini' : 'vertex');
      await next({ json: { move: 'A' } });
      assert.deepEqual(JSON.parse((await ask({ responseMimeType: 'application/json' })).text), { move: 'A' });

      await next({ tool_calls: [{ name: 'search_web', arguments: ARGUMENTS }] });
      const reply = await ask({ tools: declarations });
      assert.deepEqual(reply.functionCalls.map((call) => [call.name, call.args]), [['search_web', ARGUMENTS]]);

      await next('Done.');
      const contents = [
        { role: 'user', parts: [{ text: 'Say it.' }] },
        reply.candidates[0].content,
        { role: 'user', parts: [{ functionResponse: { name: 'search_web', response: { output: 'three results' } } }] },
      ];
      assert.equal((await ask({ tools: declarations }, contents)).text, 'Done.');
      assert.deepEqual((await lastRequest()).tool_results, ['three results']);
    });

    test('a safety stop, a block, a cut-off and error statuses', async () => {
      await next({ refusal: true, text: 'Part' });
      assert.equal((await ask()).candidates[0].finishReason, 'SAFETY');
      await next({ blocked: true });
      const blocked = await ask();
      assert.deepEqual([blocked.promptFeedback?.blockReason, blocked.text], ['PROHIBITED_CONTENT', undefined]);
      await next({ cut_off: true, text: 'Half' });
      const cut = await ask();
      assert.deepEqual([cut.candidates[0].finishReason, cut.text], ['MAX_TOKENS', 'Half']);
      for (const status of ERRORS) {
        await next({ status, text: `scripted ${status}` });
        await rejects(ask(), status, `scripted ${status}`);
      }
    });
  });
}
