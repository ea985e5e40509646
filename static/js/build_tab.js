import { call, isOrganisation, session } from './api.js';
import { checkinBanner } from './checkin.js';
import { leafInterviewCard } from './leaf_interview.js';
import { Conversation } from './conversation.js';
import { button, h, prose } from './dom.js';
import { reflectCard } from './reflect.js';
import { seederCard } from './seeder.js';
import { thinkCard } from './think.js';

const WAYS = [
  ['Talk it through', '/app#explorer', 'The Explorer draws your ends out of a conversation.'],
  ['Write it yourself', '/nodes', 'Add and wire Branches and Leaves in My Graph.'],
  ['Put it to use', '/app#test', 'Test a principle against what you have built.'],
];

function shortcuts(reply) {
  return reply?.response.endsWith('Say anything to begin.') ? [['Begin', 'begin']] : [['Skip', 'skip'], ['Finish', 'done']];
}

/** With `walkNow`, the guided walk starts by itself. */
export async function buildTab(section, { walkNow }) {
  const start = () => walk.restart(() => call('POST', '/tutorial/start'));
  const walk = new Conversation({
    address: '/tutorial/turn',
    label: 'Your answer',
    starter: h('div', { class: 'card inline' },
      h('p', {}, 'Visit the eight Boughs and name what you want in each. It takes a few minutes and needs no model.'),
      button('Start the walk', start, { class: 'primary' })),
    isOver: (reply) => !reply || reply.tutorial_complete,
    shortcuts,
  });
  const leaves = leafInterviewCard();
  // Closing or setting aside a Think conversation adds to the past ones that Reflect lists.
  const think = thinkCard({ afterReview: () => leaves.start(), archived: () => reflect?.refresh() });
  const reflect = isOrganisation() ? null : reflectCard(think);
  const { brief, suggestion, refusal } = session();
  // A briefing question that nobody paid for was not asked: the member's first message opens the briefing instead.
  const unasked = refusal && `Your briefing's first question was not asked: ${refusal}`;
  // A suggestion that sends the person to this tab is no news here.
  const elsewhere = suggestion && !suggestion.includes('Go to the Build tab') ? suggestion : '';
  const opening = [brief, unasked, !walkNow && elsewhere].filter(Boolean).join('\n\n');
  section.append(...[
    opening && h('details', { class: 'card', open: Boolean(brief || unasked) }, h('summary', {}, 'When you arrived'), prose(opening)),
    h('div', { class: 'ways' }, WAYS.map(([title, href, about]) =>
      h('a', { class: 'card', href }, h('strong', {}, title), h('small', {}, about)))),
    think.element,
    leaves.element,
    reflect?.element,
    (isOrganisation() || session().orrivane_mode === 'test') && seederCard(),
    h('h2', {}, 'A guided walk'), walk.element].filter(Boolean));
  if (walkNow) start();
  if (isOrganisation()) return;
  // Asking for the check-in uses its month up, so it is asked for when the person first comes to the tab, not
  // whenever the page loads behind another tab.
  let asked = false;
  const ask = async () => {
    if (asked || section.hidden) return;
    asked = true;
    const banner = await checkinBanner();
    if (banner) section.querySelector('.lead').after(banner);
  };
  addEventListener('hashchange', ask);
  await ask();
}
