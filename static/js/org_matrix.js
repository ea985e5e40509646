import { call } from './api.js';
import { byId, empty, h, show } from './dom.js';
import { startOrganisationPage } from './shell.js';

const FLAGS = { HIGH: 'far more than most', LOW: 'far fewer than most' };

function table({ participants, matrix, coverage_flags: flags }) {
  const most = Math.max(1, ...matrix.flatMap(({ cells }) => Object.values(cells).map(({ count }) => count)));
  const member = (tag) => h('th', { scope: 'col' }, tag, Object.hasOwn(flags, tag) && h('small', {}, FLAGS[flags[tag]]));
  const cell = ({ count, names }) => h('td', { style: `--share: ${count / most}` }, count === 0
    ? h('span', { class: 'muted' }, 0)
    : h('details', {}, h('summary', {}, count), names.map((name) => h('small', {}, name))));
  return h('div', { class: 'card sheet', tabindex: 0, role: 'region', 'aria-label': 'Coverage' }, h('table', { class: 'matrix' },
    h('thead', {}, h('tr', {}, h('th', { scope: 'col' }, 'Bough'), participants.map(member))),
    h('tbody', {}, matrix.map(({ label, cells }) =>
      h('tr', {}, h('th', { scope: 'row' }, label), participants.map((tag) => cell(cells[tag])))))));
}

startOrganisationPage(async () => {
  const coverage = await call('GET', '/org/coverage');
  show(byId('matrix'), coverage.participants.length > 0 ? table(coverage) : empty('No member has declared a commitment yet.'));
}, { showsGraph: true });
