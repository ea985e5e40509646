import { Activity } from './activity.js';
import { call, isOrganisation } from './api.js';
import { byId, counted, empty, field, h, select, show, svg } from './dom.js';
import { BOUGHS, endName } from './ends.js';
import { graphMap } from './graph_map.js';
import { startPage } from './shell.js';

/** The Boughs, and any Root that a Branch furthers directly, each with what grows from it. */
function grow({ branches, leaves, bough_counts: totals, bough_leaf_counts: leafCounts }) {
  const leavesOf = (id) => leaves.filter((leaf) => leaf.parent_id === id).map(({ label }) => ({ kind: 'leaf', label, children: [] }));
  const ends = new Set([...BOUGHS.map(({ id }) => id), ...branches.map((branch) => branch.bough_id)]);
  return [...ends].map((id) => ({
    kind: 'bough',
    label: endName(id),
    note: totals[id] > 0 &&
      `${counted(totals[id] - leafCounts[id], 'Branch', 'Branches')}, ${counted(leafCounts[id], 'Leaf', 'Leaves')}`,
    children: [
      ...branches.filter((branch) => branch.bough_id === id)
        .map((branch) => ({ kind: 'branch', label: branch.label, children: leavesOf(branch.id) })),
      ...leavesOf(id),
    ],
  }));
}

const limbs = (nodes) => nodes.length > 0 && h('ul', {}, nodes.map(({ kind, label, note, children }) =>
  h('li', {}, h('span', { class: `knot ${kind}${children.length > 0 ? '' : ' bare'}` }, label, note && h('small', {}, note)),
    limbs(children))));

/** The lists lay the tree out; this joins each knot to its parent's, wherever they have ended up. */
function drawStems(tree, canvas) {
  const origin = canvas.getBoundingClientRect();
  show(canvas, [...tree.querySelectorAll('li > .knot')].map((knot) => {
    const from = knot.closest('ul').previousElementSibling.getBoundingClientRect();
    const to = knot.getBoundingClientRect();
    const [x, y] = [to.left - origin.left, to.top + to.height / 2 - origin.top];
    const [right, middle] = [from.right - origin.left, from.top + from.height / 2 - origin.top];
    const bend = (right + x) / 2;
    const d = to.top >= from.bottom && to.left < from.left + 40
      ? `M${from.left + 10 - origin.left} ${from.bottom - origin.top} V${y - 10} q0 10 10 10 H${x}`
      : `M${right} ${middle} C${bend} ${middle} ${bend} ${y} ${x} ${y}`;
    return svg('path', { d, class: knot.className.replace('knot ', '') });
  }));
}

async function load(participant = '') {
  const data = await call('GET', '/tree/data', { participant });
  const canvas = svg('svg', { 'aria-hidden': 'true' });
  const tree = h('div', { class: 'tree' }, canvas, h('span', { class: 'knot trunk' }, 'Roots'), limbs(grow(data)));
  show(byId('tree'), data.branches.length + data.leaves.length === 0 &&
    empty('Nothing grows here yet. ', h('a', { href: '/app#build' }, 'Build your graph'), '.'), tree);
  new ResizeObserver(() => drawStems(tree, canvas)).observe(tree);
}

startPage(async () => {
  await load();
  show(byId('map'), h('h2', { class: 'heading' }, 'Map'), await graphMap());
  if (!isOrganisation()) return;
  const { participants } = await call('GET', '/org/participants');
  const activity = new Activity();
  const member = select('participant', [['', 'Everyone'], ...participants.map((tag) => [tag, tag])]);
  member.addEventListener('change', () => activity.run('Loading', () => load(member.value)));
  show(byId('switcher'), field('Member', member), activity.element);
}, { showsGraph: true });
