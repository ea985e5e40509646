import { call } from './api.js';
import { button, byId, empty, h, show } from './dom.js';
import { startOrganisationPage } from './shell.js';

const COLUMNS = [['stakeholder', 'Member'], ['name', 'Commitment'], ['type', 'Kind'], ['bough_label', 'Bough']];

function table(rows) {
  const body = h('tbody');
  const heads = COLUMNS.map(([key, title], at) => h('th', { scope: 'col' }, button(title, () => sortBy(key, heads[at]))));
  const draw = () => show(body, rows.map((row) => h('tr', {}, COLUMNS.map(([key]) => h('td', {}, row[key])))));

  function sortBy(key, head) {
    const order = head.ariaSort === 'ascending' ? 'descending' : 'ascending';
    for (const other of heads) other.ariaSort = other === head ? order : null;
    rows.sort((a, b) => a[key].localeCompare(b[key]) * (order === 'ascending' ? 1 : -1));
    draw();
  }

  draw();
  return h('div', { class: 'card sheet' }, h('table', {}, h('thead', {}, h('tr', {}, heads)), body));
}

startOrganisationPage(async () => {
  const { commitments } = await call('GET', '/org/commitments');
  show(byId('commitments'), commitments.length > 0 ? table(commitments) : empty('No member has declared a commitment yet.'));
}, { showsGraph: true });
