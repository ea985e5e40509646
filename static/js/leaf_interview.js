// The leaf interview of the Build tab: for each Branch that nothing furthers yet, what the person does for it.

import { call } from './api.js';
import { Conversation } from './conversation.js';
import { button, h, prose } from './dom.js';

export function leafInterviewCard() {
  const conversation = new Conversation({
    address: '/explore/leaves/turn',
    label: 'What you do',
    render: (reply) => [
      reply.current_branch && h('p', { class: 'eyebrow' }, reply.current_branch),
      prose(reply.response),
      reply.leaves_written > 0 && h('small', {}, `${reply.leaves_written === 1 ? 'A Leaf was' : `${reply.leaves_written} Leaves were`} added.`),
    ],
    isOver: (reply) => !reply || reply.done,
    working: () => 'Reading what you do, then asking about the next Branch (two short model calls, about 20 seconds)',
    // Nothing of the answer was kept, as its outcome tells, so it stays in the box to send again, under the service's
    // own sentence of why.
    failed: (reply) => (reply.outcome ?? 'done') !== 'done',
    failure: (reply) => h('p', { class: 'notice failure' }, reply.response),
    shortcuts: () => [['Stop', () => conversation.append('Stopping', () => call('POST', '/explore/leaves/turn', { input: '', force_exit: true }))]],
    starter: h('div', { class: 'inline' },
      h('p', {}, 'Name what you actually do for the Branches that have nothing under them yet.'),
      button('Add what you do', () => start(), { class: 'primary' })),
  });
  const start = () => conversation.restart(() => call('POST', '/explore/leaves/start', {}), 'Asking the model about the first Branch (about 10 seconds)');
  const element = h('section', { class: 'card stack build-card', 'aria-label': 'What you do' },
    h('h2', {}, 'What you do'), conversation.element);
  return { element, start };
}
