// The dialogs that change the graph. `graph` is the listing with `change`, which makes a request and draws it again.

import { ask, askToDelete } from './activity.js';
import { call, path } from './api.js';
import { field, h, select } from './dom.js';
import { BOUGHS, BOUGH_OPTIONS, endName } from './ends.js';

export const leafAddress = ({ id }) => path`/nodes/${id}`;
export const branchAddress = ({ id }) => path`/branches/${id}`;

const LEAF_HINT = 'What you are actually doing, in at least six words.';

const wording = ({ name = '', desc = '' } = {}, hint) => [
  field('Name', h('input', { name: 'name', value: name, required: true, autocomplete: 'off' })),
  field('Description', h('textarea', { name: 'description', rows: 3 }, desc), hint),
];
const worded = (values) => ({ name: values.get('name'), description: values.get('description') });
const optionsOf = (nodes) => nodes.map(({ id, name }) => [id, name || id]);

export const endChoices = (ids, chosen = []) => h('fieldset', { class: 'boughs' }, h('legend', {}, 'It furthers'), ids.map((id) =>
  h('label', { class: 'check' }, h('input', { type: 'checkbox', name: 'end', value: id, checked: chosen.includes(id) }), endName(id))));

export const addBranch = (graph) => ask({
  title: 'Add a Branch',
  fields: [wording(), field('Bough', select('bough', BOUGH_OPTIONS))],
  action: 'Add',
  submit: (values) => graph.change('POST', '/branches/create', { ...worded(values), basal_connections: [values.get('bough')] }),
});

export const addLeaf = (graph, branch) => ask({
  title: 'Add a Leaf',
  fields: [
    wording({}, LEAF_HINT),
    field('Branch', select('branch', [['', 'None'], ...optionsOf(graph.branches)], branch?.id)),
    endChoices(BOUGHS.map(({ id }) => id), branch?.fens.map(({ id }) => id)),
  ],
  action: 'Add',
  submit: (values) => graph.change('POST', '/nodes/create', {
    ...worded(values),
    basal_connections: values.getAll('end'),
    branch_connections: values.getAll('branch').filter(Boolean),
  }),
});

/** Only what was changed goes, so that a change that another tab made meanwhile to the other field is kept. */
function changes(node, values) {
  const { name, description } = worded(values);
  return { name: name.trim() === node.name ? null : name, description: description.trim() === (node.desc ?? '') ? null : description };
}

export const edit = (graph, node, address) => ask({
  title: `Edit “${node.name}”`,
  fields: wording(node),
  action: 'Save',
  submit: (values) => graph.change('PATCH', address, changes(node, values)),
});

export const remove = (graph, node, address) => askToDelete(`Delete “${node.name}”?`,
  `It is erased with its wiring${node.subtasks?.length ? ' and its sub-tasks' : ''}. This can't be undone.`,
  () => graph.change('DELETE', address));

export const unwire = (graph, description, address) =>
  askToDelete('Delete this connection?', description, () => graph.change('DELETE', address));

/**
 * Wires a node and draws the graph again. No edge is written to a node that is gone, such as one that another tab
 * deleted after this page read the graph: that is said, not taken for done.
 */
async function connect(graph, address, connections) {
  const { written } = await graph.change('POST', address, { basal_connections: connections });
  if (connections.length > 0 && written === 0) {
    throw new Error('Nothing was connected: one of the two is no longer in your graph. The page now shows it as it is.');
  }
}

export const moveBranch = (graph, branch) => ask({
  title: `Move “${branch.name}”`,
  fields: field('Bough', select('bough', BOUGH_OPTIONS, branch.fens[0]?.id)),
  action: 'Move',
  submit: (values) => connect(graph, `${branchAddress(branch)}/wire-commit`, [values.get('bough')]),
});

export function wire(graph, leaf) {
  const kinds = [
    ['wire-commit', 'Furthers a Bough', BOUGH_OPTIONS],
    ['branch-wire', 'Furthers a Branch', optionsOf(graph.branches)],
    ['hinders-commit', 'Hinders a Bough', BOUGH_OPTIONS],
    ['project-hinders-commit', 'Hinders another Leaf', optionsOf(graph.projects.filter(({ id }) => id !== leaf.id))],
  ].filter(([, , targets]) => targets.length > 0);
  const kind = select('kind', kinds);
  const target = h('div');
  const showTargets = () => target.replaceChildren(field('Target', select('target', kinds[kind.selectedIndex][2])));
  kind.addEventListener('change', showTargets);
  showTargets();
  ask({
    title: `Wire “${leaf.name}”`,
    fields: [field('Connection', kind), target,
      field('Strength', h('input', { name: 'weight', type: 'number', min: 0.05, max: 1, step: 0.05, value: 0.5, required: true }))],
    action: 'Connect',
    submit: (values) => connect(graph, `${leafAddress(leaf)}/${kind.value}`,
      [{ id: values.get('target'), weight: Number(values.get('weight')) }]),
  });
}

export async function suggestWiring(graph, leaf) {
  const { basal_connections: ends } = await call('POST', `${leafAddress(leaf)}/wire-suggest`);
  const ids = ends.map(({ id }) => id);
  ask({
    title: `Suggested for “${leaf.name}”`,
    fields: [endChoices(ids, ids)],
    action: 'Connect',
    submit: (values) => connect(graph, `${leafAddress(leaf)}/wire-commit`,
      ends.filter(({ id }) => values.getAll('end').includes(id))),
  });
}

export const addSubtask = (graph, leaf) => ask({
  title: `Add a sub-task to “${leaf.name}”`,
  fields: wording(),
  action: 'Next',
  working: 'Asking the model what it furthers (about 10 seconds)',
  async submit(values) {
    const subtask = { parent_id: leaf.id, ...worded(values) };
    let candidate = null;
    let why = 'The model gave no proposal, so choose for yourself.';
    try {
      ({ candidate } = await call('POST', '/explore/subtask', subtask));
    } catch (error) {
      // A proposal that nobody pays for says why, and the sub-task that was typed can still be wired by hand.
      if (error.status !== 502) throw error;
      why = `${error.message} Meanwhile, choose for yourself.`;
    }
    // A reply that named no end proposes nothing either, unless the parent has one to fall back on.
    const proposed = !candidate || '_gemini_error' in candidate ? [] : candidate.basal_connections;
    const failed = proposed.length === 0;
    ask({
      title: `Wire “${subtask.name}”`,
      fields: [failed && h('p', { class: 'notice warning' }, why),
        endChoices([...new Set([...BOUGHS.map(({ id }) => id), ...proposed])], proposed)],
      action: 'Add',
      submit: (chosen) => graph.change('POST', '/explore/subtask/commit', { ...subtask, basal_connections: chosen.getAll('end') }),
    });
  },
});

export async function retire(graph, leaf) {
  const address = `${leafAddress(leaf)}/retire`;
  const { structural_note: note } = await call('POST', address, { action: 'release', dry_run: true });
  ask({
    title: `Retire “${leaf.name}”`,
    fields: field('Because', select('action', [['complete', 'I have completed it'], ['release', 'I am letting it go']]),
      note || 'You can restore it later.'),
    action: 'Retire',
    submit: (values) => graph.change('POST', address, { action: values.get('action') }),
  });
}
