import { Activity } from './activity.js';
import { call, isOrganisation, path, request, resumeSession, session, sessionValue } from './api.js';
import { Conversation, toldFailure } from './conversation.js';
import { button, h, prose, show } from './dom.js';
import { afterVerdict } from './second_reading.js';
import { modelGaveNothing, noVerdict, verdictCard, wasNotRated } from './verdict.js';

/** Every line that is no command waits alike: whether it runs the test is for the service to find. */
const WORKING = 'Thinking; a reply that runs the test takes several calls, up to a minute';
const isTestCommand = (input) => /^\s*\/test\b/i.test(input ?? '');
// After a reply that came to no result the dialogue stands where it was, and what was typed stays in the box; where a
// fixed text stood in for the model's reply, the dialogue went on with it, and the reply says so.
const failed = (reply) => wasNotRated(reply) || ((reply.outcome ?? 'done') !== 'done' && !reply.stood_in);
// A test that came to no verdict, from the /test command or from the dialogue's third phase.
const testFailed = (reply, input) => wasNotRated(reply)
  || (modelGaveNothing(reply) && (isTestCommand(input) || reply.phase === 3));

function shortcuts(reply) {
  if (/\(yes \/ no\)/i.test(reply?.response ?? '')) return [['Yes', 'yes'], ['No', 'no']];
  // A maxim or rule whose test came to no verdict waits on the table for the test to run again.
  if (reply && wasNotRated(reply) && reply.phase === 3) return [['Test it again', 'test it again']];
  // An organisation is also in the third phase while it looks for an alternative, when any message is taken for one.
  const ready = isOrganisation() ? reply?.org_phase3_ready : reply?.phase === 3;
  return ready && !reply.verdict ? [['Run the test', 'Test it']] : [];
}

/** Whether the Explorer has a conversation under way in this session, which a reset of the dialogue ends too. */
function explorerUnderWay() {
  const last = (sessionValue('/explore/turn').get() ?? []).findLast((entry) => entry.reply)?.reply;
  return Boolean(last) && last.explore_phase !== 'DONE';
}

/** Starts the dialogue afresh, and says so where that also ended the Explorer's conversation. */
async function reset(told) {
  const ending = explorerUnderWay();
  await resumeSession();
  await request('POST', path`/session/${session().session_id}/reset-determine`);
  show(told, ending && h('p', { class: 'notice' },
    'Starting over also ended the conversation that was under way in the Explorer: start it again there when you want.'));
  if (ending) dispatchEvent(new Event('orrivane:explorer-ended'));
}

/** A note that the engine drafted after a verdict, for the person to keep in their ledger if they want it. */
function ledgerDraft(draft) {
  const activity = new Activity();
  const kept = () => show(card, h('p', {}, 'Kept in your ledger.'));
  const card = h('div', { class: 'card stack' }, h('p', { class: 'eyebrow' }, 'For your ledger'), h('p', {}, draft),
    activity.element, h('div', { class: 'actions' }, button('Save to ledger', () => activity.run('Saving', async () => {
      await call('POST', '/ledger/save', { entry_text: draft });
      kept();
    }))));
  // Drawn again after a reload, a note that was kept is not offered a second time.
  call('GET', '/ledger').then(({ content }) => content.includes(draft.trim()) && kept(), () => {});
  return card;
}

export function testTab(section) {
  const conversation = new Conversation({
    address: '/dialogue/turn',
    label: 'Your message',
    render: (reply) => [
      verdictCard(reply), prose(reply.response), afterVerdict(reply), reply.ledger_draft && ledgerDraft(reply.ledger_draft),
    ],
    failed,
    failure: (reply, input) => (testFailed(reply, input) ? noVerdict(reply) : toldFailure(reply)),
    shortcuts,
    // What a line will do is the service's to say: every line but a command waits alike.
    working: (input) => {
      if (/^\s*\/test\b/i.test(input)) {
        return 'Running the test: the model traces what would follow if everyone acted on it (several calls, about a minute)';
      }
      return conversation.last()?.briefing_active && /^\s*ready\s*$/i.test(input)
        ? 'Writing your account into the group brief and looking for ends that it lacks (several calls, up to a minute)'
        : WORKING;
    },
  });
  const lead = isOrganisation()
    ? 'Describe a rule or policy. The test asks whether every member can still pursue their ends under it.'
    : 'Describe a choice that you face. The dialogue finds the maxim behind it, then asks what would follow if everyone acted on it.';
  const told = h('div', { 'aria-live': 'polite' });
  section.append(h('p', { class: 'lead' }, lead), conversation.element,
    h('div', { class: 'heading' },
      h('small', {}, 'Already have the words? Send ', h('code', {}, isOrganisation() ? '/test rights' : '/test'), ' followed by them.'),
      button('Start over', () => conversation.restart(() => reset(told)), { class: 'quiet' })), told);
}
