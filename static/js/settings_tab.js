import { Activity, askToDelete, form } from './activity.js';
import { call, identity, isOrganisation, keyStatus, openSession, rememberIdentity, request } from './api.js';
import { button, field, h, select } from './dom.js';
import { keyForm } from './key_form.js';

const card = (title, ...content) => h('section', { class: 'card stack' }, h('h2', {}, title), content);

function connection(status) {
  if (!status.has_key) return 'No key is saved.';
  if (!status.provider) return 'The operator of this service provides the model.';
  const model = status.claude_model || status.openai_model || status.deepseek_model || status.provider;
  return `A key is saved for ${model}. Saving another replaces it and ends the conversations under way.`;
}

const nameForm = () => form({
  fields: field('Your name', h('input', { name: 'name', value: identity().name, required: true })),
  action: 'Save name',
  async submit(values) {
    const { name } = await request('POST', '/user/name', Object.fromEntries(values));
    rememberIdentity({ ...identity(), name });
    document.querySelector('.who').textContent = name;
    return 'Your name is saved.';
  },
});

async function downloadBackup() {
  const response = await call('GET', '/graph/backup');
  const download = /filename="?([^";]+)/.exec(response.headers.get('content-disposition'))?.[1] ?? 'backup.db';
  h('a', { href: URL.createObjectURL(await response.blob()), download }).click();
}

function deleteGraph() {
  const whose = isOrganisation() ? 'of every member of the organisation' : 'in your graph';
  askToDelete('Delete the whole graph?', `Every Branch, Leaf and verdict ${whose} is erased. This can't be undone.`, async () => {
    await call('DELETE', '/graph/data');
    await openSession();
    location.assign('/nodes');
  });
}

const CONSENT = [['', 'Not decided'], ['true', 'Yes, ask now and then'], ['false', 'No, never ask']];

async function checkinForm() {
  const { checkin_opt_out: optOut, abandonment_consent: consent } = await call('POST', '/individual/checkin/preferences');
  return form({
    fields: [
      h('label', { class: 'check' }, h('input', { type: 'checkbox', name: 'monthly', checked: !optOut }),
        'Ask me once a month what I have finished'),
      field('Ask what I have let go of', select('consent', CONSENT, consent === null ? '' : String(consent)),
        'Every third check-in, and only with your yes.'),
    ],
    action: 'Save check-ins',
    async submit(values) {
      await call('POST', '/individual/checkin/opt-out', { opt_out: !values.has('monthly') });
      if (values.get('consent')) await call('POST', '/individual/checkin/consent', { consent: values.get('consent') === 'true' });
      return 'Saved.';
    },
  });
}

export async function settingsTab(section) {
  const backup = new Activity();
  section.append(h('div', { class: 'stack' },
    card('Model', h('p', {}, connection(await keyStatus())), keyForm(() => location.reload())),
    card('You', !isOrganisation() && nameForm(), h('p', {}, h('a', { href: '/' }, 'Change track or member'))),
    !isOrganisation() && card('Check-ins', await checkinForm()),
    card('Your data', backup.element, h('div', { class: 'shortcuts' },
      button('Download a backup', () => backup.run('Preparing the backup', downloadBackup)),
      button('Delete the graph', deleteGraph, { class: 'danger' })))));
}
