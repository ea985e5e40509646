import { Activity } from './activity.js';
import { call, path } from './api.js';
import { button, byId, empty, h, show } from './dom.js';
import * as editor from './editor.js';
import { endName } from './ends.js';
import { startPage } from './shell.js';

// Each list of a Leaf's edges, with the path segment that deletes one.
const FURTHERS = { branches_wired: 'branch', fens: 'wire' };
const HINDERS = { hinders: 'hinders', project_hinders: 'project-hinders', branches_hindered: 'branch-hinders' };

const graph = {
  /** Makes the request, draws the graph again and gives the reply. */
  async change(method, address, values) {
    const reply = await call(method, address, values).catch(async (error) => {
      // Another tab deleted what this page still shows.
      if (error.status !== 404) throw error;
      await load();
      throw new Error('It is no longer in your graph, so nothing was changed. The page now shows the graph as it is.');
    });
    await load();
    return reply;
  },
};

const action = (label, onclick) => button(label, onclick, { class: 'quiet' });

function wires(node, address, verb, lists) {
  const chips = Object.entries(lists).flatMap(([list, segment]) => node[list].map(({ id, name, weight }) => {
    const target = name || endName(id);
    const unwire = () => editor.unwire(graph, `“${node.name}” will no longer ${verb} “${target}”.`, address + path`/${segment}/${id}`);
    return h('span', { class: `chip ${verb}` }, target, h('small', {}, weight.toFixed(2)),
      button('×', unwire, { 'aria-label': `Disconnect ${target}` }));
  }));
  return chips.length > 0 && h('p', { class: 'wires' }, h('small', {}, `${verb}s`), chips);
}

const card = (node, { badge, content, actions, below }) =>
  h('article', { class: 'card stack node', 'aria-label': node.name },
    h('h3', {}, node.name || node.id, badge && h('span', { class: 'chip' }, badge)),
    node.desc && node.desc !== node.name && h('p', {}, node.desc),
    content, h('div', { class: 'tools' }, actions), below);

function branchCard(branch) {
  const address = editor.branchAddress(branch);
  return card(branch, {
    content: [
      wires(branch, address, 'further', { fens: 'wire' }),
      branch.leaves.length > 0 && h('p', { class: 'wires' },
        h('small', {}, 'leaves'), h('span', { class: 'names' }, branch.leaves.map(({ name }) => name).join(' · '))),
    ],
    actions: [
      action('Add a Leaf here', () => editor.addLeaf(graph, branch)),
      action('Edit', () => editor.edit(graph, branch, address)),
      action('Move', () => editor.moveBranch(graph, branch)),
      action('Delete', () => editor.remove(graph, branch, address)),
    ],
  });
}

function leafCard(leaf) {
  const address = editor.leafAddress(leaf);
  const activity = new Activity();
  const active = leaf.status === 'ACTIVE';
  return card(leaf, {
    badge: !active && leaf.status.toLowerCase(),
    content: [wires(leaf, address, 'further', FURTHERS), wires(leaf, address, 'hinder', HINDERS)],
    actions: [
      action('Edit', () => editor.edit(graph, leaf, address)),
      active ? [
        action('Wire', () => editor.wire(graph, leaf)),
        action('Suggest wiring', () => activity.run('Asking the model what this Leaf furthers (about 10 seconds)', () => editor.suggestWiring(graph, leaf))),
        !leaf.is_subtask && action('Add a sub-task', () => editor.addSubtask(graph, leaf)),
        action('Retire', () => activity.run('Checking', () => editor.retire(graph, leaf))),
      ] : action('Restore', () => activity.run('Restoring', () => graph.change('POST', `${address}/restore`))),
      action('Delete', () => editor.remove(graph, leaf, address)),
    ],
    below: [activity.element, leaf.subtasks.map(leafCard)],
  });
}

async function load() {
  const { branches, projects } = Object.assign(graph, await call('GET', '/nodes/list'));
  show(byId('branches'), branches.length > 0 ? branches.map(branchCard)
    : empty('No Branches yet. Add one, or let the ', h('a', { href: '/app#explorer' }, 'Explorer'), ' find them with you.'));
  show(byId('leaves'), projects.length > 0 ? projects.map(leafCard) : empty('No Leaves yet.'));
}

startPage(async () => {
  await load();
  // Usable once the graph is read, since adding offers what it holds.
  for (const [id, add] of [['add-branch', editor.addBranch], ['add-leaf', editor.addLeaf]]) {
    const adder = byId(id);
    adder.addEventListener('click', () => add(graph));
    Object.assign(adder, { disabled: false, title: '' });
  }
}, { showsGraph: true });
