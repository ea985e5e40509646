// What a visitor can try without an identity: Robin Hood's graph, two collective decisions and the Merry Men's
// rights test. Each runs on prepared graphs, and what the visitor changes stays in a copy.

import { Activity } from './activity.js';
import { enterDemo, request } from './api.js';
import { button, h, prose, show } from './dom.js';
import { rightsMeaning, verdictLabel } from './verdict.js';

/** What pays for the demo's model calls, for a refusal to say. */

const part = (title, ...content) => h('section', { class: 'stack' }, h('h3', {}, title), content);

function robinsGraph() {
  const activity = new Activity();
  const open = () => activity.run('Copying Robin Hood’s graph', async () => {
    enterDemo(await request('POST', '/demo/session'));
    location.assign('/app#decide');
  });
  return part('Robin Hood’s graph',
    h('p', {}, 'Work in a copy of Robin Hood’s graph. Decide is filled in with his choice about the Sheriff’s convoy; ' +
      'what you change stays in the copy.'),
    h('div', { class: 'actions' }, button('Open Robin Hood’s graph', open)), activity.element);
}

const score = (value) => (value === null ? 'not rated' : value.toFixed(3));

function matrix(run) {
  return h('table', { class: 'demo-matrix' },
    h('thead', {}, h('tr', {}, h('th', { scope: 'col' }, 'Option'),
      run.participants.map((label) => h('th', { scope: 'col' }, label)), h('th', { scope: 'col' }, 'Mean'))),
    h('tbody', {}, run.matrix.map((row) => h('tr', {}, h('th', { scope: 'row' }, row.option),
      run.participants.map((label) => h('td', {}, score(row.personal_scores[label]))),
      // A mean comes only for an option that every character rated.
      h('td', {}, row.mean_ie !== null ? row.mean_ie.toFixed(3)
        : Object.values(row.personal_scores).some((value) => value !== null) ? 'not rated by all' : 'not rated')))));
}

const SCENARIOS = [
  ['Robin, Little John and Marian share out the stores', '/demo/collective', 3],
  ['Robin and Little John face the Sheriff’s convoy', '/demo/collective/convoy', 2],
];

function collectiveDecisions() {
  const activity = new Activity();
  const result = h('div', { class: 'stack' });
  const run = ([title, address, characters]) => activity.run(
    `Assessing the options on each character’s own graph, one after another: ${characters} assessments and a summary, ` +
      `about ${characters > 2 ? 'a minute' : 'three quarters of a minute'}`,
    async () => {
      // The service says why the options were not rated: a refusal says how to pay, a failure that it failed.
      const outcome = await request('POST', address);
      show(result, h('h4', {}, title), h('p', {}, outcome.situation), matrix(outcome),
        h('p', { class: 'muted' }, 'Each figure is the incoherence of the option with that character’s ends: the lower, the better it fits.'),
        prose(outcome.narrative));
    });
  return part('A collective decision',
    h('p', {}, 'The same options, weighed against each character’s own graph and set side by side.'),
    h('div', { class: 'actions' }, SCENARIOS.map((scenario) => button(scenario[0], () => run(scenario)))),
    activity.element, result);
}

function rightsResult(outcome) {
  const blocked = outcome.affected_agents;
  const fractions = Object.entries(outcome.ks_fractions);
  return h('section', { class: 'card stack', 'aria-label': 'Rights verdict' },
    h('p', { class: 'eyebrow' }, outcome.rule_label),
    h('h4', {}, verdictLabel(outcome.verdict, true)),
    rightsMeaning(outcome.verdict) && h('p', {}, rightsMeaning(outcome.verdict)),
    blocked.length > 0 && h('p', {}, h('strong', {}, 'Left no way to pursue their ends: '), blocked.join(', ')),
    fractions.length > 0 && h('ul', { class: 'bars', 'aria-label': 'Share of the burden' }, fractions.map(([who, share]) =>
      h('li', {}, h('span', {}, who), h('span', { class: 'track' }, h('span', { style: `width: ${Math.min(Math.max(share, 0), 1) * 100}%` })),
        h('span', { class: 'figure' }, share.toFixed(2))))),
    outcome.narrative ? prose(outcome.narrative) : h('p', { class: 'muted' }, 'No explanation: the model call failed.'),
    h('p', { class: 'muted' }, outcome.proposer_note));
}

async function rightsTest() {
  const { rules } = await request('GET', '/demo/org/rules');
  const activity = new Activity();
  const result = h('div');
  const own = h('textarea', { name: 'custom_rule', rows: 3, 'aria-label': 'Your own rule' });
  const choice = (id, label, ...more) => h('label', {}, h('input', { type: 'radio', name: 'rule_id', value: id, checked: id === 'A' }),
    h('span', {}, label, more));
  const choices = h('fieldset', { class: 'choices' }, h('legend', {}, 'The rule'),
    rules.map((rule) => choice(rule.id, rule.label, h('small', {}, rule.text), h('small', { class: 'muted' }, rule.note))),
    choice('custom', 'My own rule', own));
  const picked = () => choices.querySelector('input[name=rule_id]:checked').value;
  let lastVerdict = '';

  const suggest = () => activity.run('Asking the model for a rule that spreads the burden (up to half a minute)', async () => {
    const { suggested_rule: rule } = await request('POST', '/demo/org/rights/suggest', { previous_verdict: lastVerdict });
    own.value = rule;
    choices.querySelector('input[value=custom]').checked = true;
  });
  const testing = 'Rating the rule and testing it against the Merry Men’s graph: two model calls, about half a minute';
  const test = () => activity.run(testing, async () => {
    const outcome = await request('POST', '/demo/org/rights', { rule_id: picked(), custom_rule: own.value });
    lastVerdict = outcome.verdict ?? '';
    show(result, rightsResult(outcome));
  });
  own.addEventListener('focus', () => { choices.querySelector('input[value=custom]').checked = true; });
  return part('The Merry Men’s rights test',
    h('p', {}, 'Robin Hood proposes a rule for the band’s stores. The test asks whether it leaves Little John, Maid Marian, ' +
      'the Sheriff and the villages each a way to pursue their ends.'),
    choices,
    h('div', { class: 'actions' }, button('Suggest a rule', suggest), button('Test the rule', test, { class: 'primary' })),
    activity.element, result);
}

/** The three demonstrations, in one panel. */
export async function demoPanel() {
  return h('div', { class: 'stack' }, robinsGraph(), collectiveDecisions(), await rightsTest());
}
