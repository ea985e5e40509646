import { form } from './activity.js';
import { keyOwner, keySaved, openSession, request } from './api.js';
import { field, h, select, show } from './dom.js';

// The first whose prefix a key has is its provider.
const PROVIDERS = [
  { prefix: 'sk-ant-', setting: 'claude_model', models: ['claude-opus-5', 'claude-sonnet-5'] },
  { prefix: 'sk-proj-', setting: 'openai_model', models: ['gpt-5.6-sol', 'gpt-5.6-terra'] },
  { prefix: 'sk-', setting: 'deepseek_model', models: ['deepseek-v4-pro', 'deepseek-v4-flash'] },
];

/** Takes a key and its model. A saved key reaches only later sessions, so one is opened before `onSaved`. */
export function keyForm(onSaved) {
  const model = h('div');
  const key = h('input', { name: 'api_key', type: 'password', autocomplete: 'off', required: true });
  let provider;
  key.addEventListener('input', () => {
    const typed = PROVIDERS.find(({ prefix }) => key.value.trim().startsWith(prefix));
    if (typed === provider) return;
    provider = typed;
    show(model, provider && field('Model', select(provider.setting, provider.models.map((name) => [name, name]))));
  });
  return form({
    fields: [field('Provider key', key, 'From Anthropic, OpenAI, DeepSeek or Google Gemini. It is stored encrypted.'), model],
    action: 'Check and save',
    working: 'Trying the key',
    async submit(values) {
      const reply = await request('POST', '/user/apikey/save', { owner: keyOwner(), ...Object.fromEntries(values) });
      if (!reply.ok) throw new Error(`The key was not saved. Check it and try again. (${reply.error})`);
      keySaved();
      await openSession();
      onSaved();
    },
  });
}
