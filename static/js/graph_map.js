// The whole graph as a map: Leaves, Branches and the basal ends in three columns, joined by what furthers and hinders.

import { call } from './api.js';
import { empty, h, svg } from './dom.js';
import { endName } from './ends.js';

const COLUMNS = ['Project', 'PersonalEnd', 'BasalEnd'];
const HEADINGS = ['Leaves', 'Branches', 'Ends'];
const [WIDTH, ROW, TOP] = [900, 26, 40];

export async function graphMap() {
  const { nodes, edges, total_projects: leaves, total_pillars: ends } = await call('GET', '/graph/ends');
  if (nodes.length === 0) return empty('Nothing to map yet.');
  const place = new Map();
  const columns = COLUMNS.map((table, column) => nodes.filter((node) => node.table === table).map((node, row) => {
    const spot = { x: 110 + column * ((WIDTH - 220) / 2), y: TOP + row * ROW, node };
    place.set(node.id, spot);
    return spot;
  }));
  const height = TOP + Math.max(...columns.map((column) => column.length)) * ROW;
  const label = (node) => (node.table === 'BasalEnd' ? endName(node.id) : node.name);
  return h('figure', { class: 'map' },
    svg('svg', { viewBox: `0 0 ${WIDTH} ${height}`, role: 'img',
      'aria-label': `Map of ${leaves} Leaves and the ${ends} ends, with ${edges.length} connections` },
    HEADINGS.map((heading, column) => svg('text', { class: 'heading', x: 110 + column * ((WIDTH - 220) / 2), y: 16 }, heading)),
    // The ends' own skeleton would lie along their column, so of what stays in a column only the Leaves' hindering
    // each other is drawn, as an arc beside it.
    edges.filter(({ source, target }) => place.has(source) && place.has(target))
      .map(({ source, target, type }) => {
        const [from, to] = [place.get(source), place.get(target)];
        if (from.x !== to.x) return svg('line', { class: type.toLowerCase(), x1: from.x, y1: from.y, x2: to.x, y2: to.y });
        if (from.node.table !== 'Project') return null;
        const bend = from.x - 20 - Math.abs(to.y - from.y) / 4;
        return svg('path', { class: type.toLowerCase(), d: `M${from.x} ${from.y} C${bend} ${from.y} ${bend} ${to.y} ${to.x} ${to.y}` });
      }),
    columns.flat().map(({ x, y, node }) => svg('g', {},
      svg('circle', { cx: x, cy: y, r: 5, class: node.table.toLowerCase() }),
      svg('text', { x: x + 9, y: y + 4 }, label(node).slice(0, 28)),
      svg('title', {}, label(node))))),
    h('figcaption', { class: 'muted' }, 'Solid lines further, dashed lines hinder.'));
}
