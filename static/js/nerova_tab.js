// The Nerova tab: a conversation with the system's guide, who explains how the system works and reasons from the
// person's graph, and who can run a test, add a Branch or a Leaf, compare options or close a Leaf when asked.

import { Activity, askToDelete } from './activity.js';
import { call, request } from './api.js';
import { archiveItem } from './archives.js';
import { Conversation } from './conversation.js';
import { button, empty, h, prose, show } from './dom.js';
import { noVerdict, verdictCard } from './verdict.js';

const GRAPH_ACTIONS = new Set(['add_leaf', 'add_branch', 'retire_node', 'delete_node']);
const SILENT_ACTIONS = { retire_node: 'Done: the Leaf is marked on your graph.', delete_node: 'Done: the Leaf is deleted from your graph.' };

const asEntry = ({ role, content }) => (role === 'user' ? { input: content } : { reply: { response: content } });
const asMessage = (entry) => (entry.reply ? { role: 'assistant', content: entry.reply.response } : { role: 'user', content: entry.input });

/**
 * The guide said nothing that it could tell, as the reply's outcome says: the exchange is not kept, so the message stays
 * to be sent again.
 */
const unanswered = (reply) => Boolean(reply) && (reply.outcome ?? 'done') !== 'done';
/** What the guide has heard: the exchanges that it answered. */
const answered = (entries) => entries.filter((entry, at) => !unanswered(entry.reply) && !unanswered(entries[at + 1]?.reply));

/**
 * Where a test that the guide ran came to no rating, the reply goes on with the test's own words, which would ask for
 * other words and explain a verdict that there is none of: they are told as the Test tab tells them, after a reload too.
 */
const NOT_RATED = '[SYSTEM]: The physics engine could not map structural impacts';

const render = (reply) => {
  const unrated = reply.response.indexOf(NOT_RATED);
  const said = unrated < 0 ? reply.response : reply.response.slice(0, unrated).trim();
  return [
    said ? prose(said) : SILENT_ACTIONS[reply.action_taken] && h('p', {}, SILENT_ACTIONS[reply.action_taken]),
    unrated < 0 ? verdictCard(reply) : noVerdict(reply),
    GRAPH_ACTIONS.has(reply.action_taken) && h('p', {}, h('a', { href: '/nodes' }, 'See it in My Graph'), '.'),
    // What the turn wrote, as the service tells it: never read back from the reply's words.
    reply.written && h('p', { class: 'muted' }, reply.written),
  ];
};

export function nerovaTab(section) {
  const activity = new Activity();
  const list = h('ul', { class: 'stack archives' });
  const reading = h('div', { class: 'stack' });

  const opening = async () => {
    const { history } = await call('GET', '/chat/resume');
    if (history.length > 0) return { history };
    return call('POST', '/chat/turn', { input: '', history: [] });
  };
  const conversation = new Conversation({
    address: '/chat/turn',
    label: 'Your message',
    render,
    opened: (reply) => (reply.history ? reply.history.map(asEntry) : [{ reply }]),
    failed: unanswered,
    carried: (entries) => ({ history: answered(entries).map(asMessage) }),
    // A reply may carry a test or a comparison, which the guide runs before it answers.
    working: () => 'Waiting for the guide\'s reply (a test or a comparison that it runs takes up to a minute)',
  });
  // Each way in but Continue asks the guide for its greeting.
  const open = (step, label = 'Waiting for the guide to greet you (up to half a minute)') => conversation.restart(step, label).then(refresh);

  const newConversation = () => open(async () => {
    await call('POST', '/chat/history/close');
    return call('POST', '/chat/turn', { input: '', history: [] });
  });
  const deleteLive = () => askToDelete('Delete this conversation?', 'It is erased, not archived. This can\'t be undone.', () =>
    open(async () => {
      await call('POST', '/chat/history/delete-live');
      return call('POST', '/chat/turn', { input: '', history: [] });
    }));

  const item = (archive) => archiveItem(archive, {
    base: '/chat/history', person: 'user', activity, reading, read: 'View',
    actions: [
      button('Continue', () => open(() => call('POST', '/chat/history/continue', { filename: archive.filename }), 'Opening the conversation')),
      button('Delete', () => askToDelete('Delete this past conversation?', 'It is erased for good.', async () => {
        await call('POST', '/chat/history/delete', { filename: archive.filename });
        await refresh();
      }), { class: 'quiet danger' }),
    ],
  });

  async function refresh() {
    await activity.run('Reading your past conversations', async () => {
      const [{ sessions }, { opt_out: unkept }] =
        await Promise.all([call('GET', '/chat/history'), call('GET', '/chat/history/preferences')]);
      show(list, sessions.length ? sessions.map(item)
        : empty(unkept ? 'No conversation is kept: keeping them is switched off in Settings.'
          : 'Conversations that you end with New conversation are kept here for 90 days, or for good once starred.'));
    });
  }

  // A search is offered only where a search service is set up: elsewhere "search:" is read as part of the message.
  const searching = h('span');
  request('GET', '/config').then(({ search_available: available }) => show(searching, available
    ? [' Begin a message with ', h('code', {}, 'search:'), ' to bring in results from the web.']
    : ' Web search is not set up here, so a message is read as it stands, also one that begins with “search:”.'), () => {});
  section.append(h('div', { class: 'stack' },
    h('p', { class: 'lead' }, 'Ask the guide how the system works, or talk through your own situation.', searching),
    h('div', { class: 'actions' }, button('New conversation', newConversation),
      button('Delete this conversation', deleteLive, { class: 'quiet danger' })),
    conversation.element,
    h('section', { class: 'card stack', 'aria-label': 'Past conversations' }, h('h2', {}, 'Past conversations'),
      activity.element, list, reading)));
  // The guide greets the person when they first come to the tab, not whenever the page loads.
  let started = false;
  const start = () => {
    if (started || location.hash !== '#nerova') return;
    started = true;
    open(opening);
  };
  addEventListener('hashchange', start);
  start();
}
