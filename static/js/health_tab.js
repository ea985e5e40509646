// Where the graph stands: its incoherence now and over time, the load and strain on its ends, the conflicts between
// people and Leaves, the brief, and a written report.

import { Activity, failure } from './activity.js';
import { call, isOrganisation } from './api.js';
import { counted, empty, field, h, prose, select, show, svg } from './dom.js';
import { endName } from './ends.js';
import { verdictLabel } from './verdict.js';

const card = (title, ...content) => h('section', { class: 'card stack' }, h('h2', {}, title), content);
const fixed = (value, places = 2) => (value === null || value === undefined ? '–' : Number(value).toFixed(places));

/** A row of bars, each with its label and figure. */
const bars = (rows, largest = Math.max(...rows.map(([, value]) => value), 1e-9)) => h('ul', { class: 'bars' },
  rows.map(([label, value]) => h('li', {}, h('span', {}, label),
    h('span', { class: 'track' }, h('span', { style: `width: ${Math.min(value / largest, 1) * 100}%` })),
    h('span', { class: 'figure' }, fixed(value)))));

/** The strain of an organisation's newest pulse is by member or by end; either way its keys are named. */
const strainName = (key) => (/^(ROOT|BOUGH)_/.test(key) ? endName(key) : key);

function standing(health) {
  return card('Now',
    h('p', { class: 'figure-large' }, fixed(health.current_ie), h('small', {}, ' incoherence, from 0 to 1')),
    h('p', {}, health.last_verdict ? ['Last verdict: ', h('strong', {}, verdictLabel(health.last_verdict))] : 'No verdict yet in this session.'),
    health.last_ks_delta !== null && h('p', {}, `Unevenness of its burden: ${fixed(health.last_ks_delta)}`));
}

function loads(health) {
  const strain = Object.entries(health.pillar_strain ?? {});
  return card('Load and strain',
    h('h3', {}, 'Leaf weight on each Bough'),
    health.pillar_loading.length > 0 ? bars(health.pillar_loading.map(({ id, load }) => [endName(id), load])) : empty('No Leaf rests on a Bough yet.'),
    h('h3', {}, isOrganisation() ? 'Strain by end or member' : 'Strain on each end'),
    strain.length > 0 ? bars(strain.map(([key, value]) => [strainName(key), value]), 1) : empty('Nothing strains an end.'));
}

function conflicts(health, names) {
  const { total, pairs } = health.hinders;
  const split = health.fiedler;
  // A Leaf without a contributor stands for itself in the split, under its id.
  const leaves = (ids) => ids.map((id) => names.get(id) ?? id).join(', ');
  return card('Where it could come apart',
    pairs.length > 0
      ? [h('p', {}, `${counted(total, 'hindrance', 'hindrances')} between people:`),
        h('ul', {}, pairs.map(({ a, b, cnt }) => h('li', {}, `${a}'s Leaves hinder ${b}'s `, counted(cnt, 'time', 'times'))))]
      : h('p', {}, 'No one\'s Leaves hinder another\'s.'),
    split
      ? [h('p', {}, 'Cohesion (λ₂) ', h('strong', {}, fixed(split.lambda2, 4)),
        split.lambda2 < 0.05 ? ': the Leaves barely hold together.' : ': the Leaves hold together.'),
      h('dl', { class: 'sides' },
        h('dt', {}, 'One side'), h('dd', {}, leaves(split.side_a) || '–', h('small', {}, leaves(split.proj_side_a))),
        h('dt', {}, 'The other'), h('dd', {}, leaves(split.side_b) || '–', h('small', {}, leaves(split.proj_side_b))),
        h('dt', {}, 'On the fault line'), h('dd', {}, leaves(split.fault_line) || '–'))]
      : h('p', { class: 'muted' }, 'No split can be measured yet: that takes four Leaves that further an end, joined by the ends that they share or by their hindrances.'));
}

function score(health) {
  const { bough_coverage: coverage, leaf_density: density, owned_coherence: owned, all_incoherence: all } =
    health.graph_health_score ?? {};
  if (!coverage) return card('Health score', h('p', { class: 'muted' }, 'The score could not be worked out.'));
  return card('Health score', h('ul', {},
    h('li', {}, `Boughs with a Branch: ${coverage.covered} of ${coverage.total}`),
    h('li', {}, `Boughs with a live Leaf: ${density.leafy} of ${density.total}`),
    // Only a person claims a maxim as their own.
    !isOrganisation() && h('li', {}, owned.coherence_score === null ? 'No maxim claimed as your own yet.'
      : `Coherence of the maxims you claimed: ${fixed(owned.coherence_score)} (${owned.n_owned})`),
    h('li', {}, all.avg_ie === null ? 'No verdicts recorded yet.' : `Mean incoherence of ${counted(all.n_all, 'verdict', 'verdicts')}: ${fixed(all.avg_ie)}`)));
}

/** Incoherence over time, with the two limits of a verdict; the maxims claimed as one's own are filled. */
function chart(points) {
  if (points.length === 0) return empty('No verdict has been recorded yet.');
  const [width, height, pad] = [640, 220, 28];
  const x = (at) => pad + (points.length === 1 ? (width - 2 * pad) / 2 : (at / (points.length - 1)) * (width - 2 * pad));
  const y = (ie) => height - pad - Math.min(Math.max(ie, 0), 1) * (height - 2 * pad);
  const described = `Incoherence of ${counted(points.length, 'verdict', 'verdicts')}, oldest first; the latest is ${fixed(points.at(-1).ie)}`;
  return svg('svg', { class: 'chart', viewBox: `0 0 ${width} ${height}`, role: 'img', 'aria-label': described },
    [0.3, 0.7].map((limit) => [svg('line', { class: 'limit-line', x1: pad, x2: width - pad, y1: y(limit), y2: y(limit) }),
      svg('text', { x: 2, y: y(limit) + 4 }, String(limit))]),
    svg('polyline', { points: points.map(({ ie }, at) => `${x(at)},${y(ie)}`).join(' ') }),
    points.map(({ ie, verdict, maxim, owned, ts }, at) => svg('circle', { cx: x(at), cy: y(ie), r: 5, class: owned ? 'owned' : '' },
      svg('title', {}, `${new Date(ts).toLocaleDateString()}: ${fixed(ie)}${verdict ? `, ${verdictLabel(verdict)}` : ''}${maxim ? `: ${maxim}` : ''}${owned ? ' (yours)' : ''}`))));
}

function reportCard() {
  const activity = new Activity();
  const output = h('div');
  const mode = select('mode', [['snapshot', 'The graph as it stands'], ['verdict', 'The last verdict']], 'snapshot');
  const concern = h('textarea', { name: 'concern', rows: 2 });
  const write = () => activity.run('Writing the report with the model; this takes about half a minute', async () => {
    const { report, refusal, outcome } = await call('POST', '/report/generate', { mode: mode.value, concern: concern.value }).catch((error) => {
      // The service's refusal names its own parameter and no tab of this page.
      if (error.status !== 400) throw error;
      if (error.message.startsWith('The last test in this session reached no verdict')) {
        throw new Error('The last test in this session reached no verdict, so there is none to write about. Test the maxim again in the Test tab, or write about the graph as it stands.');
      }
      throw new Error(isOrganisation() ? 'No rule has been through the rights test yet. Test one in the Test tab, or write about the graph as it stands.'
        : 'No maxim has been tested in this session yet. Test one in the Test tab, or write about the graph as it stands.');
    });
    // A report that was not written says why, as the reply's outcome tells it; one that nobody pays for gives its reason.
    if (outcome === 'refused') throw new Error(refusal);
    if (outcome === 'unread') throw new Error('The report could not be written: the model replied, but its reply could not be read. Try again.');
    if (!report) throw new Error('The report could not be written: the model call failed or was refused. Try again.');
    show(output, prose(report));
  });
  return card('Report', field('About', mode), field('Your concern', concern, 'Optional: a question that the report should answer.'),
    activity.element, output, h('div', { class: 'actions' }, h('button', { class: 'primary', type: 'button', onclick: write }, 'Write the report')));
}

/** The names of the Leaves: the person's own from their listing, and in a group the other members' from the graph. */
async function leafNames() {
  const [{ projects }, { nodes }] = await Promise.all([call('GET', '/nodes/list'), call('GET', '/graph/ends')]);
  const names = new Map(nodes.filter(({ table }) => table === 'Project').map(({ id, name }) => [id, name || id]));
  const walk = (list) => list.forEach(({ id, name, subtasks }) => { names.set(id, name || id); walk(subtasks ?? []); });
  walk(projects);
  return names;
}

/** Drawn whenever the tab is shown, since a verdict or an edit elsewhere changes it, and not before. */
export async function healthTab(section) {
  const body = h('div', { class: 'stack' });
  // The report is kept across redraws: a report being written, or written, outlasts a look at another tab.
  const report = reportCard();
  section.append(h('p', { class: 'lead' }, 'Where your graph stands, and how its verdicts have moved.'), body);
  addEventListener('hashchange', () => location.hash === '#health' && draw(body, report).catch((error) => show(body, failure(error))));
  if (location.hash === '#health') await draw(body, report);
}

/**
 * The brief is written for the model: its first line, a person's or a member's, tells the model what to do with it, it
 * speaks of "this person", and its verdicts are in the model's codes. The person reads it of themselves.
 */
function forThePerson(brief) {
  return brief.replace(/^PERSONAL? CONTEXT\b.*:\n/u, '')
    .replace(/^PRIOR PATTERN \((\d+) flagged decisions in this person’s history — (.*)\):$/mu, 'Flagged among your tests: $1 ($2).')
    .replace(/^This person’s /mu, 'Your ')
    .replace(/\[([A-Z_]+)\]/gu, (code, name) => `${verdictLabel(name)}:`);
}

async function draw(body, report) {
  if (body.childElementCount === 0) show(body, h('p', { class: 'working' }, 'Reading your graph…'));
  const [health, { points }, { brief }, names] = await Promise.all([
    call('GET', '/graph/health'), call('GET', '/graph/ie-history'), call('GET', '/graph/brief'), leafNames()]);
  show(body,
    h('div', { class: 'cards' }, standing(health), score(health)),
    card('Incoherence over time', chart(points), points.some(({ owned }) => owned) && h('small', {}, 'Filled points are maxims that you claimed as your own.')),
    loads(health),
    conflicts(health, names),
    card('In brief', brief ? prose(forThePerson(brief)) : h('p', { class: 'muted' }, 'Nothing to tell yet.')),
    report);
}
