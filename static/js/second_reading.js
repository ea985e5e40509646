// What a person can do after a verdict on their maxim: claim it as their own, or see how it was read and correct that.

import { Activity, failure } from './activity.js';
import { call, isOrganisation } from './api.js';
import { button, field, h, prose, show } from './dom.js';
import { verdictCard, wasNotRated } from './verdict.js';

// The session keeps only its last verdict, which a claim and the maxim read back are taken from.
const isNewest = (element) => {
  const mine = element.closest('.after-verdict');
  return [...mine.closest('.log')?.querySelectorAll('.after-verdict') ?? [mine]].at(-1) === mine;
};
const LATER = 'A later test in this conversation has taken the place of this verdict';

function claim() {
  const activity = new Activity();
  return h('div', { class: 'stack' }, activity.element, h('div', { class: 'shortcuts' }, button('Claim as mine', (event) =>
    activity.run('Saving', async () => {
      if (!isNewest(event.target)) throw new Error(`${LATER}: only the latest can be claimed.`);
      const { claimed } = await call('POST', '/graph/claim-maxim', { maxim_text: '' });
      if (claimed) event.target.disabled = true;
      return claimed ? 'The maxim is marked as your own; your health score counts it.'
        : 'No recorded verdict carries this maxim, so there was nothing to claim.';
    }))));
}

/** Reads back what the assessment understood, then rates the maxim again with the person's correction. */
function secondReading(reply) {
  const activity = new Activity();
  const maxim = h('textarea', { name: 'maxim', rows: 2 });
  const correction = h('textarea', { name: 'correction', rows: 2 });
  const reading = h('div');
  const revised = h('div');
  const written = () => {
    if (!maxim.value.trim()) throw new Error('Write the maxim that was tested first.');
  };
  const correct = h('div', { class: 'stack', hidden: true }, field('What did it miss?', correction),
    h('div', { class: 'shortcuts' }, button('Rate it again', () => activity.run('Rating the maxim again with the model (two calls, up to a minute)', async () => {
      written();  // else the model would rate nothing, and its verdict would stand for none
      const verdict = await call('POST', '/verify/rerun', { maxim: maxim.value, user_correction: correction.value });
      show(revised, verdictCard(verdict), h('p', { class: 'muted' }, 'This second reading is shown only here: it is not recorded.'));
    }))));
  const explain = () => activity.run('Asking the model how it read your maxim (about 10 seconds)', async () => {
    written();
    const { reasoning, refusal } = await call('POST', '/verify/reasoning', { maxim: maxim.value, impact_list: reply.impact_list ?? [] });
    show(reading, reasoning ? prose(reasoning) : h('p', { class: 'notice failure' },
      refusal ?? 'The reading could not be written: the model call failed or was refused. Try again.'));
    correct.hidden = !reasoning;
  });
  const details = h('details', { class: 'card stack' }, h('summary', {}, 'Did it read your maxim right?'),
    field('The maxim', maxim), h('div', { class: 'shortcuts' }, button('Show how it was read', explain)),
    activity.element, reading, correct, revised);
  details.addEventListener('toggle', async () => {
    if (!details.open || maxim.value) return;
    if (!isNewest(details)) {
      maxim.placeholder = `${LATER}: write its maxim here.`;
      return;
    }
    try {
      const { history } = await call('GET', '/graph/health', { limit: 1 });
      // What the person began to write meanwhile stays.
      maxim.value ||= history[0]?.maxim_text ?? '';
    } catch (error) {
      show(reading, failure(error));
    }
  }, { once: true });
  return details;
}

/** Nothing unless the reply is a verdict on a person's maxim. */
export function afterVerdict(reply) {
  if (!reply?.verdict || wasNotRated(reply) || isOrganisation()) return null;
  return h('div', { class: 'stack after-verdict' }, claim(), secondReading(reply));
}
