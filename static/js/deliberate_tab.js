// A team's deliberation on the shared graph: the problem and its cutoff, the options assessed for it and a counsellor
// to compare them with, and the laws that it ratifies, which cascade over the Leaves that they constrain.

import { Activity, ask } from './activity.js';
import { call, identity, inSession, isOrganisation, keptAcrossReloads, path, personValue, request, session } from './api.js';
import { button, empty, field, h, prose, show } from './dom.js';
import { endChoices } from './editor.js';
import { BOUGHS } from './ends.js';

const VERDICTS = {
  COEXISTS: ['good', 'Coexists'],
  ASYMMETRIC: ['doubtful', 'Asymmetric'],
  DISPROPORTIONATE: ['doubtful', 'Disproportionate'],
  STRUCTURAL_EXCLUSION: ['bad', 'Structural exclusion'],
};
const STATES = { open: 'Open', partially_cleared: 'Partly cleared', closed: 'Closed' };

const when = (milliseconds) => new Date(milliseconds).toLocaleString();
/** What was typed into a field of the tab, which a reload puts back. */
const typedInto = (control) => keptAcrossReloads(control, personValue(`deliberate#${control.name}`));
const card = (title, ...content) => h('section', { class: 'card stack', 'aria-label': title }, h('h2', {}, title), content);

export function deliberateTab(section) {
  if (!isOrganisation()) {
    section.append(empty('Deliberation is for organisations. ', h('a', { href: '/' }, 'Continue as a member'), ' to see it.'));
    return undefined;
  }
  const activity = new Activity();
  const step = (label, work, event) => {
    event?.currentTarget?.after(activity.element);
    return activity.run(label, work);
  };
  const cache = (method) => inSession(() => request(method, path`/org/decide/cache/${session().session_id}`));
  let contextId = '';

  // The deliberation: its problem, its state, its cutoff and the options that it permits.
  const problem = typedInto(h('textarea', { rows: 2, name: 'problem' }));
  const cutoff = typedInto(h('input', { type: 'datetime-local', name: 'cutoff' }));
  const context = h('div', { class: 'stack' });
  async function showContext() {
    if (!contextId) return show(context, empty('No deliberation is open in this session.'));
    const state = await call('GET', path`/org/context/${contextId}/state`);
    if (state.error) return show(context, h('p', { class: 'notice failure' }, state.error));
    const { permitted_options: permitted } = await call('GET', path`/org/context/${contextId}/permitted`);
    return show(context,
      h('p', {}, h('strong', {}, STATES[state.state] ?? state.state), ` — ${state.problem_statement}`),
      h('p', { class: 'muted' }, `${state.permitted_count} permitted, ${state.vetoed_count} vetoed`,
        state.decision_id ? `; decided (${state.decision_id})` : ''),
      permitted.length === 0 ? empty('No option is permitted yet.') : h('ul', { class: 'stack', 'aria-label': 'Permitted options' },
        permitted.map((option) => h('li', {}, option.maxim || option.manifold_point_id, ' ',
          button('Close with this', () => closeWith(option)),
          button('Ratify as law', (event) => ratify(option, event))))));
  }
  const createContext = (event) => step('Opening the deliberation', async () => {
    ({ context_id: contextId } = await call('POST', '/org/context/create', { problem_statement: problem.value }));
    await showContext();
  }, event);
  const setCutoff = (event) => step('Setting the cutoff', async () => {
    if (!contextId) throw new Error('Open a deliberation first.');
    if (!cutoff.value) throw new Error('Choose the moment of the cutoff first.');
    const at = new Date(cutoff.value).getTime();
    await call('POST', path`/org/context/${contextId}/cutoff`, { cutoff_at_ms: at });
    return `From ${when(at)} the graph is locked until an option is assessed.`;
  }, event);
  const closeWith = (option) => ask({
    title: 'Close the deliberation',
    fields: [h('p', {}, option.maxim), field('Why this option', h('textarea', { name: 'rationale', rows: 3 }))],
    action: 'Close',
    submit: async (values) => {
      await call('POST', '/org/context/close',
        { context_id: contextId, chosen_option_text: option.maxim, rationale: values.get('rationale') });
      await showContext();
    },
  });
  const ratify = (option, event) => step('Ratifying the law', async () => {
    const { law_id: law } = await call('POST', '/org/ratified-law/create', {
      law_text: option.maxim, proposer_id: identity().contributor_tag ?? '', context_id: contextId,
      manifold_point_id: option.manifold_point_id,
    });
    lawId.value = law;
    await showLaws();
    return 'The law is ratified. Run its cascade below to see which Leaves it constrains.';
  }, event);

  // The options: assessed against every member's ends, then compared with the counsellor.
  const optionName = typedInto(h('input', { name: 'option_name' }));
  const optionDesc = typedInto(h('input', { name: 'option_desc' }));
  const proposer = typedInto(h('input', { name: 'proposer_id', value: identity().contributor_tag ?? '' }));
  const options = h('div', {});
  const log = h('div', { class: 'log', role: 'log' });
  const said = typedInto(h('textarea', { rows: 2, name: 'team_turn' }));
  function showOptions(assessed) {
    show(options, assessed.length === 0 ? empty('No option is assessed yet.') : h('table', {},
      h('thead', {}, h('tr', {}, ['Option', 'Verdict', 'Fairness distance', 'Blocked'].map((name) => h('th', {}, name)))),
      h('tbody', {}, assessed.map((option) => {
        const [tone, word] = VERDICTS[option.verdict] ?? ['', option.verdict];
        return h('tr', {}, h('td', {}, option.name), h('td', { class: tone }, word),
          h('td', {}, option.ks_delta.toFixed(3)), h('td', {}, option.affected_agents.join(', ') || '—'));
      }))));
  }
  const assess = (event) => step('Rating the option against every member’s ends (up to half a minute)', async () => {
    if (!optionName.value.trim()) throw new Error('Name the option first.');
    // While a deliberation holds the graph locked, an assessment by any member belongs to it, and so reveals it.
    const [{ context_id: active }, gated] = await Promise.all([cache('GET'), call('GET', '/org/gate-state')]);
    const assessed = await call('POST', '/org/decide/assess', {
      option_name: optionName.value, option_desc: optionDesc.value, proposer_id: proposer.value,
      context_id: gated.locked ? gated.context_id : active,
    });
    showOptions((await cache('GET')).options);
    await showContext();
    await showGate();
    if (assessed.revealed) return 'This assessment revealed the deliberation, so the graph is open again.';
    return undefined;
  }, event);
  const turn = (event) => step('The counsellor is thinking (up to a minute)', async () => {
    const input = said.value;
    if (!input.trim()) throw new Error('Write your message to the counsellor first.');
    const reply = await call('POST', '/org/decide/turn', { user_input: input });
    if (reply.response === null) {  // The turn is not kept, so the message stays to be sent again.
      return `The counsellor wanted to search the web for “${reply.search_query}”, but no search came back: web search is not set up here, or it failed.`;
    }
    log.append(h('p', { class: 'said' }, input));
    said.value = '';
    log.append(h('div', { class: 'reply' }, prose(reply.response)));
    return undefined;
  }, event);
  const clear = (event) => step('Clearing the options', async () => {
    await cache('DELETE');
    contextId = '';
    log.replaceChildren();
    showOptions([]);
    await showContext();
  }, event);

  // The laws: the cascade of the one under way, and a decision on each flagged Leaf.
  const lawId = typedInto(h('input', { name: 'law_id' }));
  const laws = h('div', { class: 'stack' });
  const decide = (flag, decision, extra = {}) =>
    call('POST', '/org/cascade/decide', { node_id: flag.node_id, decision, ...extra }).then(showLaws);
  const transform = (flag) => ask({
    title: `Transform ${flag.name}`,
    fields: [field('Name of what replaces it', h('input', { name: 'name', required: true })),
      field('Description', h('input', { name: 'desc' })), endChoices(BOUGHS.map(({ id }) => id))],
    action: 'Transform',
    submit: (values) => decide(flag, 'transform', {
      transform_name: values.get('name'), transform_desc: values.get('desc'), transform_boughs: values.getAll('end'),
    }),
  });
  async function showLaws() {
    const status = await inSession(() => request('GET', path`/org/cascade/status/${session().session_id}`));
    if (status.cascade_law_id && !lawId.value) lawId.value = status.cascade_law_id;
    const decided = status.cascade_decisions;
    show(laws,
      h('p', { class: 'muted' }, status.cascade_pending ? `Cascade under way for ${status.cascade_law_id}.`
        : 'No cascade is under way.'),
      status.cascade_queue.length > 0 && h('ul', { class: 'stack', 'aria-label': 'Flagged Leaves' },
        status.cascade_queue.map((flag) => h('li', { 'aria-label': flag.name },
          h('strong', {}, flag.name), flag.contributor && ` (${flag.contributor})`, ` — ${flag.reason}`,
          decided[flag.node_id] ? h('p', { class: 'muted' }, `Decided: ${decided[flag.node_id]}`) : h('div', { class: 'actions' },
            button('Keep', (event) => step('Keeping it', () => decide(flag, 'keep'), event)),
            button('Retire', (event) => step('Retiring it', () => decide(flag, 'retire'), event)),
            button('Transform', () => transform(flag)))))),
      status.cascade_pending && button('Complete the cascade', (event) => step('Completing the cascade', async () => {
        await call('POST', '/org/cascade/complete');
        await showLaws();
      }, event)));
  }
  const run = (event) => step('Finding the Leaves that the law constrains (up to half a minute)', async () => {
    if (!lawId.value.trim()) throw new Error('Give the id of a ratified law first.');
    const { count } = await call('POST', '/org/cascade/run', { law_id: lawId.value.trim() });
    await showLaws();
    return count === 0 ? 'The law constrains no active Leaf.' : undefined;
  }, event);

  const gate = h('div', {});
  async function showGate() {
    const state = await call('GET', '/org/gate-state');
    show(gate, state.locked && h('p', { class: 'notice warning' },
      `Graph is locked pending assessment reveal. The cutoff passed at ${when(state.cutoff_at)}; assess an option to reveal it.`));
  }

  section.append(gate,
    card('Deliberation',
      field('The problem', problem), button('Open a deliberation', createContext, { class: 'primary' }),
      context,
      field('Cutoff', cutoff, 'At least three days ahead. From then on nobody can change the graph until an option is assessed.'),
      button('Set the cutoff', setCutoff)),
    card('Options',
      field('Option', optionName), field('Description', optionDesc), field('Proposed by', proposer),
      h('div', { class: 'actions' }, button('Assess', assess, { class: 'primary' }), button('Clear', clear, { class: 'quiet' })),
      options, log, field('Your message', said), button('Send', turn)),
    card('Laws',
      field('Law', lawId, 'The id of a ratified law.'), button('Run the cascade', run), laws),
    activity.element);
  return step('Loading the deliberation', async () => {
    const held = await cache('GET');
    contextId = held.context_id;
    // The problem of the deliberation that is open, else the one typed before a reload.
    problem.value = held.problem_statement || problem.value;
    showOptions(held.options);
    await Promise.all([showContext(), showLaws(), showGate()]);
  });
}
