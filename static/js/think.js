// The Build tab's free conversation, then the Branches that it proposes: Think for a person, Org Reflect for a member
// of an organisation, who speaks for their own section of its graph.

import { call, isOrganisation, keptAcrossReloads, personValue } from './api.js';
import { Conversation, toldFailure } from './conversation.js';
import { button, counted, field, h, prose } from './dom.js';
import { endName } from './ends.js';

const asEntry = ({ role, content }) => (role === 'person' ? { input: content } : { reply: { response: content, phase: 'THINK' } });

function proposalCard({ name, description, basal_connections: ends, rationale }) {
  return h('li', { class: 'card stack' }, h('strong', {}, name ?? 'Unnamed'), description && h('p', {}, description),
    Array.isArray(ends) && ends.length > 0 && h('p', { class: 'wires' },
      h('small', {}, 'Furthers'), ends.map((id) => h('span', { class: 'chip' }, endName(String(id))))),
    rationale && h('small', {}, rationale));
}

const KINDS = {
  think: {
    title: 'Think', base: '/explore/think',
    about: 'Talk freely about your life. When you close the conversation, it proposes what to add to your graph.',
  },
  reflect: {
    title: 'Org Reflect', base: '/explore/org-think',
    about: 'Talk about your role and what it asks of you. When you close the conversation, it proposes commitments for your section of the graph.',
  },
};

/**
 * `afterReview` runs once Branches have been added, for the leaf interview to ask about them; `archived` once a
 * conversation has been put among the past ones.
 */
export function thinkCard({ afterReview, archived }) {
  const { title, base, about } = KINDS[isOrganisation() ? 'reflect' : 'think'];
  const step = (label, address, values) => conversation.append(label, () => call('POST', address, values));
  const askingToRefine = keptAcrossReloads(
    h('textarea', { rows: 2, placeholder: 'Say what to change: drop one, rename one, move one to another domain.' }),
    personValue(`${base}/refine#draft`));
  // The request stays until it changed the list: when the model gives nothing, the list comes back as it was.
  const refine = async () => {
    const before = JSON.stringify(conversation.last()?.proposals);
    await step('Rewording the proposals with the model (up to half a minute)', `${base}/refine`, { request: askingToRefine.value });
    if (JSON.stringify(conversation.last()?.proposals) !== before) askingToRefine.value = '';
  };

  // One set of controls, which moves under the latest list: an earlier one, reworded since, is no longer what they add.
  const changing = h('div', { class: 'stack' },
    field('Change them', askingToRefine),
    h('div', { class: 'actions' },
      button('Change them', refine),
      button('Add to my graph', async () => {
        await step('Adding them to your graph', `${base}/review`, { response: 'approve' });
        if (conversation.last()?.nodes_written > 0) afterReview();
      }, { class: 'primary' })));
  const review = (reply) => h('div', { class: 'stack' }, h('ul', { class: 'stack' }, reply.proposals.map(proposalCard)), changing);

  // A test run here may end by offering to add the maxim to the graph. The dialogue takes the answer, and the
  // conversation goes on after it.
  const answerOffer = (input) =>
    conversation.append('Answering (a yes may take several model calls, up to a minute)',
      async () => ({ ...(await call('POST', '/dialogue/turn', { input })), phase: 'THINK' }));

  const close = () =>
    step('Looking for what this adds to your graph (several model rounds, up to a minute or two)', `${base}/close`)
      .then(archived);
  // A review that failed keeps the conversation for the next close.
  const reviewFailed = (reply) => reply.phase === 'DONE' && reply.response.startsWith('I wasn\'t able to review');
  // Closed meanwhile, in another tab or while this one was reloaded, as the service tells: the message waits in the
  // box for a new start.
  const notOpen = (reply) => reply.closed === true;

  // Org Reflect's interlocutor marks the reply after which it has heard enough; the person needn't see the mark.
  const render = (reply) => [
    prose(reply.response.replace('[NARRATIVE_COMPLETE]', '').trim()),
    reply.routing_suggestion && h('p', { class: 'notice' },
      `This sounds like a choice between options${reply.routing_suggestion.summary ? `: ${reply.routing_suggestion.summary}` : ''}. `,
      h('a', { href: '/app#decide' }, 'Decide'), ' can weigh them against your graph.'),
    /\(yes \/ no\)\s*$/i.test(reply.response) && h('div', { class: 'actions' }, ['Yes', 'No'].map((answer) =>
      button(answer, () => answerOffer(answer.toLowerCase())))),
    reply.phase === 'REVIEW' && reply.proposals?.length > 0 && review(reply),
    reviewFailed(reply) && h('div', { class: 'actions' }, button('Close and review', close, { class: 'primary' })),
    reply.nodes_written > 0 && h('p', {}, `${counted(reply.nodes_written, 'Branch', 'Branches')} added: `,
      reply.branch_details.map(({ name }) => name).join(', '), '.'),
  ];

  // Starting afresh puts the open conversation among the past ones.
  const open = async (reset) => {
    await conversation.restart(() => call('POST', `${base}/start`, { reset }),
      reset ? 'Asking for a first question (up to half a minute)'
        : 'Opening the conversation, or asking for a first question (up to half a minute)');
    if (reset) archived();
  };
  const conversation = new Conversation({
    address: `${base}/turn`,
    label: 'Your message',
    starter: h('div', { class: 'inline' },
      h('p', {}, about),
      h('div', { class: 'actions' }, base === KINDS.think.base && button('Start afresh', () => open(true)),
        button('Start thinking', () => open(false), { class: 'primary' }))),
    isOver: (reply) => !reply || reply.phase !== 'THINK' || notOpen(reply),
    failed: (reply) => (reply.outcome ?? 'done') !== 'done' || notOpen(reply),
    failure: (reply) => (notOpen(reply)
      ? h('p', { class: 'notice' }, 'This conversation has been closed, so your message was not sent. Start again below.')
      : toldFailure(reply)),
    opened: (reply) => (reply.resumed ? reply.history.map(asEntry) : [{ reply }]),
    shortcuts: () => [['Close and review', close]],
    // Any line may answer an offer to test a maxim, which runs the whole test: every line waits alike.
    working: () => 'Thinking; a reply that runs a test takes several model calls, up to a minute',
    render,
    // Org Reflect's conversation is kept for the member's next session; Think's is taken up by its next start.
    outlivesSession: base === KINDS.reflect.base,
  });
  const element = h('section', { class: 'card stack build-card', 'aria-label': title }, h('h2', {}, title), conversation.element);
  /** Carries on with the conversation that `open` reopens. */
  const reopen = (open) => {
    element.scrollIntoView();
    return conversation.restart(open).then(archived);
  };
  return { element, reopen };
}
