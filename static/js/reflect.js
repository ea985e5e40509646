// The Reflect card of the Build tab: what the person wrote about themselves, the notes that they kept, and their past
// Think conversations, to star, read again and carry on.

import { Activity, form } from './activity.js';
import { call, personValue } from './api.js';
import { archiveItem } from './archives.js';
import { button, byId, empty, field, h, show } from './dom.js';

function aboutYou() {
  const box = h('textarea', { name: 'content', rows: 4 });
  // What was typed and not yet saved wins over what is saved, when that comes, and after a reload.
  const typed = personValue('reflect/context#draft');
  box.addEventListener('input', () => typed.set(box.value));
  box.value = typed.get() ?? '';
  call('GET', '/reflect/context').then(({ content }) => { box.value = typed.get() ?? content; });
  return form({
    fields: field('About you', box, 'Background, constraints or habits that the engine should know. Not your values: those are your Branches.'),
    action: 'Save',
    async submit(values) {
      await call('POST', '/reflect/context', { content: values.get('content') });
      if (typed.get() === values.get('content')) typed.set(null);
      return 'Saved.';
    },
  });
}

function ledger() {
  const shown = h('pre', { class: 'ledger' });
  call('GET', '/ledger').then(({ content }) => show(shown, content || empty('No notes yet. After a verdict, the Test tab offers one to keep.')));
  return h('details', {}, h('summary', {}, 'Your ledger'), shown);
}

/** `reopen(step)` carries an archived conversation on in the Think card. `refresh()` reads the past ones again. */
export function reflectCard({ reopen }) {
  const activity = new Activity();
  const list = h('ul', { class: 'stack archives' });
  const reading = h('div', { class: 'stack' });

  const item = (archive) => archiveItem(archive, {
    base: '/reflect/history', person: 'person', activity, reading,
    actions: button('Continue', () => reopen(() => call('POST', '/reflect/history/continue', { filename: archive.filename }))),
  });

  const refresh = () => activity.run('Reading your past conversations', async () => {
    const { sessions } = await call('GET', '/reflect/history');
    show(list, sessions.length ? sessions.map(item) : empty('Conversations that you close in Think are kept here for 90 days, or for good once starred.'));
  });

  const toTest = () => activity.run('Asking the model for the principle in your conversation (about 10 seconds)', async () => {
    const { maxim } = await call('POST', '/reflect/extract', { intent: 'test' });
    // The answer is empty alike when the model found none and when it could not be reached.
    if (!maxim) return 'No principle could be drawn from the conversation: the model found none yet, or could not be reached.';
    location.hash = '#test';
    const box = byId('test-tab').querySelector('textarea');
    box.value = `/test ${maxim}`;
    box.focus();
    return undefined;
  });

  refresh();
  const element = h('section', { class: 'card stack build-card', 'aria-label': 'Reflect' }, h('h2', {}, 'Reflect'), aboutYou(), ledger(),
    h('div', { class: 'heading' }, h('h3', {}, 'Past conversations'),
      h('div', { class: 'actions' }, button('Take this to Test', toTest), button('Refresh', refresh, { class: 'quiet' }))),
    activity.element, list, reading);
  return { element, refresh };
}
