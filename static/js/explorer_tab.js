import { Activity } from './activity.js';
import { call } from './api.js';
import { Conversation } from './conversation.js';
import { button, field, h, prose, select } from './dom.js';
import { endName } from './ends.js';

const DEPTHS = [['1', 'Quick'], ['2', 'Standard'], ['3', 'Deep']];

function candidateCard({ e2_candidate: candidate, e2_idx: at, e2_total: total }) {
  const ends = (verb, ids) => Array.isArray(ids) && ids.length > 0 && h('p', { class: 'wires' },
    h('small', {}, verb), ids.map((id) => h('span', { class: 'chip' }, endName(String(id)))));
  return h('div', { class: 'card stack' },
    h('p', { class: 'eyebrow' }, `Proposed Branch ${at + 1} of ${total}`),
    h('h2', {}, candidate.name), h('p', {}, candidate.description),
    ends('Furthers', candidate.basal_connections), ends('Hinders', candidate.hinders_connections));
}

/** A box under a written Branch for what the person does for it, written as a Leaf. */
function whatYouDo({ branch_id: branchId, name }) {
  const activity = new Activity();
  const box = h('input', { name: 'leaf', placeholder: 'What do you do for it?', 'aria-label': `What you do for ${name}` });
  const add = () => activity.run('Adding it', async () => {
    const { leaves_created: added } = await call('POST', '/explore/add_leaves', { leaves: [{ branch_id: branchId, name: box.value }] });
    if (added === 0) return 'Nothing was added.';
    box.value = '';
    return `Added under ${name}.`;
  });
  return h('div', { class: 'inline' }, box, button('Add', add), activity.element);
}

const render = (reply) => [
  prose(reply.response),
  reply.e2_candidate && candidateCard(reply),
  reply.nodes_written > 0 && h('div', { class: 'card stack' },
    h('ul', { class: 'stack' }, reply.branch_details.map((branch) =>
      h('li', {}, h('strong', {}, branch.name), ` under ${branch.bough}`, whatYouDo(branch)))),
    h('p', {}, h('a', { href: '/tree' }, 'See your tree'), ', or ', h('a', { href: '/nodes' }, 'add Leaves and sub-tasks'), '.')),
];

export function explorerTab(section) {
  // The engine takes "approve all" only after two approvals, and says so when that point is reached.
  let mayApproveAll = false;
  function shortcuts(reply) {
    mayApproveAll = reply?.explore_phase === 'E2' && (mayApproveAll || reply.response.includes("'approve all'"));
    if (reply?.explore_phase !== 'E2') return [['Propose Branches', 'ready'], ['Leave without saving', 'done']];
    return [['Approve', 'approve'], ['Skip', 'skip'], ...(mayApproveAll ? [['Approve all', 'approve all']] : []), ['Finish', 'done']];
  }

  const depth = select('depth', DEPTHS, '2');
  const start = () => conversation.restart(() => call('POST', '/explore/start', { depth_level: Number(depth.value) }),
    'Asking the Explorer for its first question (up to half a minute)');
  const conversation = new Conversation({
    address: '/explore/turn',
    label: 'Your answer',
    starter: h('div', { class: 'card inline' }, field('Depth', depth), button('Start exploring', start, { class: 'primary' })),
    isOver: (reply) => !reply || reply.explore_phase === 'DONE',
    // A turn that came to no result says so, as its outcome tells, in the service's own sentence: what it kept, why
    // nobody pays for the call, or that the reply could not be read.
    failed: (reply) => (reply.outcome ?? 'done') !== 'done',
    failure: (reply) => h('p', { class: 'notice failure' }, reply.response),
    render,
    shortcuts,
    working: (input) => (input === 'ready'
      ? 'Drawing Branches out of the conversation (one long model call, up to a minute)'
      // A reply that closes the first round draws the Branches out of it too.
      : 'The Explorer is thinking over your answer (up to a minute)'),
  });
  section.append(conversation.element);
  // A fresh start of the dialogue on the Test tab ends this conversation in the session too, which then offers a new one.
  addEventListener('orrivane:explorer-ended', () => conversation.restart(async () => null, 'Closing the conversation'));
}
