// A verdict as a picture: its label, its score against the two limits, and what it does to each end.

import { isOrganisation } from './api.js';
import { h, prose } from './dom.js';
import { endName } from './ends.js';

const INCOHERENCE = { name: 'Incoherence', limits: [0.3, 0.7], bands: ['Permissible', 'Cannot be willed', 'Vetoed'] };
const BURDEN = { name: 'Unevenness of the burden', limits: [0.1, 0.5], bands: ['Even', 'Asymmetric', 'Disproportionate'] };
const TONES = ['good', 'doubtful', 'bad'];

const VERDICTS = {
  APPROVED: [INCOHERENCE, 'good', 'Everyone could act on this without serious harm to the ends that all of us share.'],
  SOFT_FAIL: [INCOHERENCE, 'doubtful', 'A world where everyone acts on this is possible, but it wears down ends that you need.'],
  HARD_VETO: [INCOHERENCE, 'bad', 'If everyone acted on this, it would destroy something that it depends on.'],
  COEXISTS: [BURDEN, 'good', 'The rule leaves every member a way to pursue their ends, at a similar cost to each.'],
  ASYMMETRIC: [BURDEN, 'doubtful', 'The rule costs some members measurably more than others.'],
  DISPROPORTIONATE: [BURDEN, 'bad', 'The rule costs some members far more than others.'],
  STRUCTURAL_EXCLUSION: [BURDEN, 'bad', 'The rule leaves at least one member no way to pursue their ends.'],
};

const EFFECTS = { DESTROY: 'destroyed', DEGRADE: 'degraded', STRAIN: 'strained', STRENGTHEN: 'strengthened' };

// What the engine puts where the model gave no reason.
const FILLER_REASONS = ['', 'Systemic adjustment'];

const percent = (fraction) => `${Math.min(Math.max(fraction, 0), 1) * 100}%`;

function gauge(score, { name, limits, bands }) {
  const edges = [0, ...limits, 1];
  const description = `${name} ${score.toFixed(2)}; the limits are ${limits.join(' and ')}`;
  return [
    h('h3', {}, name),
    h('div', { class: 'gauge', role: 'img', 'aria-label': description },
      bands.map((band, at) => h('span', { class: `band ${TONES[at]}`, style: `width: ${percent(edges[at + 1] - edges[at])}` }, band)),
      limits.map((limit) => h('span', { class: 'limit', style: `left: ${percent(limit)}` }, limit)),
      h('span', { class: 'needle', style: `left: ${percent(score)}` }, score.toFixed(2))),
  ];
}

function impacts(list) {
  const touched = list.filter(({ severity }) => severity in EFFECTS).sort((a, b) => a.impact - b.impact);
  if (touched.length === 0) return h('p', { class: 'muted' }, 'It neither harms nor strengthens any end.');
  const row = ({ id, impact, severity, reason }) => h('li', { class: severity.toLowerCase() },
    h('span', {}, endName(id)),
    h('span', { class: 'track' }, h('span', { style: `width: ${percent(Math.abs(impact) / 2)}` })),
    h('span', { class: 'effect' }, EFFECTS[severity]),
    !FILLER_REASONS.includes(reason) && h('small', {}, reason));
  return [h('h3', {}, 'What it does to each end'), h('ul', { class: 'impacts' }, touched.map(row))];
}

const note = (title, text) => text && [h('h3', {}, title), prose(text)];

// The labels of the verdicts that a history holds, on the person's track and on the organisation's.
const LABELS = {
  HARD_VETO: ['Contradiction in Conception', 'Contrary to Right'],
  SOFT_FAIL: ['Contradiction in Will', 'Contrary to Equity'],
  APPROVED: ['Permissible', 'In Accord with Right'],
  STRUCTURAL_EXCLUSION: ['Structural Exclusion', 'Structural Exclusion'],
  DISPROPORTIONATE: ['Disproportionate Burden', 'Disproportionate Burden'],
  ASYMMETRIC: ['Asymmetric Burden', 'Asymmetric Burden'],
  COEXISTS: ['In Accord with Right', 'In Accord with Right'],
  TRANSDUCER_ERROR: ['Not rated', 'Not rated'],
};

/** A verdict's code as the person reads it, on the organisation's track or else the person's; an unknown code stays. */
export const verdictLabel = (code, organisation = isOrganisation()) => LABELS[code]?.[organisation ? 1 : 0] ?? code;

/** What a verdict of the rights test means, in a sentence. */
export const rightsMeaning = (code) => VERDICTS[code]?.[2];

export const wasNotRated = (reply) => reply.verdict === 'TRANSDUCER_ERROR';

/** Whether a reply came to no result because the model's call failed or its reply could not be read, as it says. */
export const modelGaveNothing = (reply) => reply.outcome === 'failed' || reply.outcome === 'unread';

/** Why a maxim was not rated, in words: the service's own text blames the maxim even when the model gave no answer. */
export const unratedBecause = (error) => (error.startsWith('TRANSDUCER_EMPTY')
  ? 'no rating came back: the model call failed or was refused, or it found no end that the maxim touches' : error);

/**
 * What a test that came to no verdict shows: the service's account of what failed in the rating or the narrative, or,
 * for a test that came to no finding, a fixed one, since that reply's text asks for other words.
 */
export function noVerdict(reply) {
  const [told, ...after] = (wasNotRated(reply) || modelGaveNothing(reply)) && reply.response
    ? reply.response.split(/\n{2,}/)
    : ['The test could not be completed. Try again, or check your key in Settings.'];
  return h('div', { class: 'notice failure', role: 'alert' },
    h('p', {}, h('strong', {}, 'No verdict. '), told), after.map((part) => h('p', {}, part)),
    note('The maxim is not well formed', reply.malformed_reason));
}

/** Nothing for a turn that ran no test. */
export function verdictCard(reply) {
  if (!reply.verdict) return null;
  const malformed = note('The maxim is not well formed', reply.malformed_reason);
  if (wasNotRated(reply)) return noVerdict(reply);
  const [scale, tone = '', meaning] = VERDICTS[reply.verdict] ?? [];
  return h('section', { class: `card verdict ${tone}`, 'aria-label': 'Verdict' },
    h('p', { class: 'eyebrow' }, 'Verdict'),
    h('h2', {}, reply.verdict_label),
    meaning && h('p', {}, meaning),
    scale && reply.ie_score !== null && gauge(reply.ie_score, scale),
    reply.impact_list?.length > 0 && impacts(reply.impact_list),
    malformed,
    note('On reflection', reply.reconciliation_note),
    note('The argument', reply.argument_audit));
}
