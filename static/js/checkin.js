// The monthly check-in at the top of the Build tab: what was finished and, for a person who agreed to be asked, what
// was given up. The service decides when one is due; asking for it uses the month up.

import { Activity } from './activity.js';
import { call, path } from './api.js';
import { button, h, show } from './dom.js';

const QUESTIONS = {
  completed: ['Have you finished anything this month?', 'Finished', 'complete'],
  abandonment: ['Is there anything that you have let go of?', 'Let go', 'release'],
};

/** Shows the active Leaves in `list`, each with what can be said of it; asked again, it reads them again. */
function pick(list, activity, [, done, action], close) {
  activity.run('Reading your Leaves', async () => {
    const { projects } = await call('POST', '/individual/checkin/active-projects');
    if (projects.length === 0) return close('You have no active Leaves to look at.');
    const settle = (label, work) => activity.run(label, async () => close(await work()));
    show(list, projects.map(({ id, name, desc }) => h('li', { class: 'inline' },
      h('div', {}, h('strong', {}, name || 'Unnamed'), desc && desc !== name && h('small', {}, desc)),
      h('div', { class: 'actions' },
        button('Still matters, resting', () => settle('Noting it', async () => {
          await call('POST', '/individual/checkin/confirm-dormant', { node_id: id });
          return `Noted: "${name}" still matters.`;
        })),
        button(done, () => settle('Saving', async () => {
          await call('POST', path`/nodes/${id}/retire`, { action });
          return `"${name}" is no longer active.`;
        }))))));
  });
}

/** The banner of the check-in that is due, or nothing. */
export async function checkinBanner() {
  const { offer } = await call('POST', '/individual/checkin/status');
  if (!offer) return null;
  const activity = new Activity();
  const body = h('div', { class: 'stack' });
  const banner = h('aside', { class: 'card stack checkin', 'aria-label': 'Check-in' }, body, activity.element);
  const close = (said) => show(banner, h('p', {}, said));
  const stop = button('Stop these questions', () => activity.run('Saving', async () => {
    await call('POST', '/individual/checkin/opt-out');
    close('No more check-ins. Settings can turn them back on.');
  }), { class: 'quiet' });

  if (offer.type === 'abandonment_consent') {
    const answer = (consent) => activity.run('Saving', async () => {
      await call('POST', '/individual/checkin/consent', { consent });
      close(consent ? 'Thank you. Now and then I will ask.' : 'I won\u2019t ask that.');
    });
    show(body, h('p', {}, 'Every few months I could also ask whether you have let anything go. It can be a hard question. May I ask it?'),
      h('div', { class: 'actions' }, button('No', () => answer(false)), button('Yes', () => answer(true), { class: 'primary' }), stop));
    return banner;
  }
  const question = QUESTIONS[offer.type];
  const leaves = h('ul', { class: 'stack' });
  show(body, h('p', {}, question[0]), h('div', { class: 'actions' },
    button('Not now', () => banner.remove()),
    offer.type === 'abandonment' && button('Stop asking about this', () => activity.run('Saving', async () => {
      await call('POST', '/individual/checkin/consent', { consent: false });
      close('I won\u2019t ask that again.');
    }), { class: 'quiet' }),
    stop,
    button('Look at my Leaves', () => pick(body.appendChild(leaves), activity, question, close), { class: 'primary' })));
  return banner;
}
