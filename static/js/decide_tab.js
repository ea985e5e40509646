// Weighing two to four options against one's own graph: its readiness, the assessments, the reasons behind each
// option, a dialogue over them, the trade-off in plain words and the choice, which is logged.

import { Activity, notAnswered } from './activity.js';
import { call, demoDecision, inSession, keptAcrossReloads, path, personValue, request, session, sessionValue } from './api.js';
import { NO_REPLY } from './conversation.js';
import { button, counted, empty, field, h, prose, select, show } from './dom.js';

const BOUGHS = {
  BOUGH_VITALITY: 'Vitality', BOUGH_POLITEIA: 'Politeia', BOUGH_CHARACTER: 'Character', BOUGH_DIALECTIC: 'Dialectic',
  BOUGH_CARE: 'Care', BOUGH_MASTERY: 'Mastery', BOUGH_AESTHETICS: 'Aesthetics', BOUGH_UNDERSTANDING: 'Understanding',
};
const bough = (id) => BOUGHS[id] ?? id;

const VERDICTS = {
  APPROVED: ['good', 'Fits your ends'],
  SOFT_FAIL: ['doubtful', 'Strains your ends'],
  HARD_VETO: ['bad', 'Works against your ends'],
};
const READINESS = {
  ready: ['good', 'Your graph holds commitments in every domain that this decision touches.'],
  gaps: ['warning', 'Some domains that this decision touches hold no commitments yet, so the assessment cannot see them.'],
  vacuum: ['failure', 'Most domains that this decision touches hold no commitments yet, so an assessment would say little.'],
};

const MOST_OPTIONS = 4;
const D = '/individual/decide';
/** What the engine says in place of an opening or a trade-off that the model did not give. */
const NO_OPENING = "Let me share what the graph shows, given the reasoning you've confirmed.";
const NO_NARRATIVE = 'The assessment is complete. Examine the domain impacts and personal ends above to identify ' +
  'where the options genuinely differ.';
/** The situation of the last assessment, which the service keeps for the narrative and the log but does not give back. */
const assessedSituation = sessionValue('decide_situation');
/** What was typed into a field of the tab, which a reload puts back. */
const typedInto = (control) => keptAcrossReloads(control, personValue(`decide#${control.name}`));
/** The options as typed, name and description, which a reload puts back. */
const typedOptions = personValue('decide#options');
/** The options assessed in this session, which the route finds by the session in its address. */
const cache = (method) => inSession(() => request(method, path`/individual/decide/cache/${session().session_id}`));

/**
 * How long a step waits on the model, from what it sends. A call that a provider turns away for a while is tried again
 * for up to about 15 seconds, so even one call may take half a minute.
 */
const about = (calls) => (calls > 6 ? 'about a minute or two' : calls > 2 ? 'up to a minute' : 'up to half a minute');

const ends = (option, list) => (option.pc_personal?.[list] ?? []).slice(0, 4).map((end) => end.name ?? '').join(', ');

/** What an option is told whose entries in the model's reply could not be told apart. */
const AMBIGUOUS = 'Not rated: the model\'s reply named this option in two entries, or beside another option in one, so '
  + 'its ratings could not be told apart.';

function card(option, again) {
  const [tone, word] = VERDICTS[option.verdict] ?? [];
  if (!word) {
    return h('section', { class: 'card notice failure', 'aria-label': option.name },
      h('h3', {}, option.name), h('p', {}, option.ambiguous_entries
        ? AMBIGUOUS
        : (option.unreadable_ratings ?? 0) > 0
          ? `Not rated: none of the model's ${option.unreadable_ratings} ratings of this option could be read.`
          : 'Not rated: the model call failed or left this option out.'), again);
  }
  // The service keeps only ratings that it could read; the others it counts in unreadable_ratings.
  const impacts = (option.impact_list ?? []).filter(({ severity }) => severity.trim().toUpperCase() !== 'NEUTRAL');
  const unread = option.unreadable_ratings ?? 0;
  const line = (label, text) => text && h('p', {}, h('strong', {}, `${label}: `), text);
  return h('section', { class: `card verdict ${tone}`, 'aria-label': option.name },
    h('p', { class: 'eyebrow' }, option.name),
    h('h2', {}, word),
    h('p', {}, `Incoherence ${option.ie.toFixed(3)}`),
    line('Domains', impacts.map(({ id, severity }) => `${bough(id)} (${severity.trim().toLowerCase()})`).join(', ')),
    unread > 0 && h('p', { class: 'notice warning' }, `Left out: ${unread === 1 ? '1 of its ratings' : `${unread} of its `
      + 'ratings'} could not be read, so ${unread === 1 ? 'that domain is' : 'those domains are'} unknown here.`),
    line('Ends under strain', ends(option, 'furthered_ends')),
    line('Ends supported', ends(option, 'hindered_ends')),
    line('Harmed domains that none of your ends serves', (option.coverage_gaps ?? []).map(bough).join(', ')),
    option.feasible === false && h('p', { class: 'notice warning' }, 'It may not be possible as described: ',
      option.feasibility_note || 'the situation rules out part of it.'),
    option.feasibility_checked === false && h('p', { class: 'notice warning' }, option.feasibility_note
      ? `Feasibility not checked: the check against your situation gave no clear yes or no, so whether it can be done `
        + `as described is unknown. It said: “${option.feasibility_note}” Check feasibility to try again.`
      : 'Feasibility not checked: the check against your situation got no answer, so whether it can be done as '
        + 'described is unknown. Check feasibility to try again.'),
    again);
}

export function decideTab(section) {
  // Read before the form draws its first rows, which it keeps in their place.
  const typed = typedOptions.get()?.some(({ name, desc }) => name || desc) ? typedOptions.get() : null;
  const situation = typedInto(h('textarea', { rows: 2, name: 'situation' }));
  const rows = h('div', { class: 'stack' });
  const more = button('Add an option', () => addRow());
  const addRow = () => {
    rows.append(h('div', { class: 'option-row' }, field('Option', h('input', { name: 'name' })),
      field('Description', h('input', { name: 'desc' }))));
    more.disabled = rows.children.length >= MOST_OPTIONS;
    more.title = more.disabled ? `A decision weighs at most ${MOST_OPTIONS} options.` : '';
  };
  const options = () => [...rows.children].map((row) => ({
    name: row.querySelector('[name=name]').value, desc: row.querySelector('[name=desc]').value,
  }));
  rows.addEventListener('input', () => typedOptions.set(options()));
  const named = () => options().filter(({ name }) => name.trim());

  const activity = new Activity();
  const findings = h('div', { class: 'stack' });
  const cards = h('div', { class: 'stack', 'aria-label': 'Assessments' });
  const later = h('div', { class: 'stack' });
  let assessed = [];

  /** Every step of the road asks the service through here; its progress shows under the control that started it. */
  const step = (label, work, event) => {
    event?.currentTarget?.after(activity.element);
    return activity.run(label, work);
  };

  function showCards({ rebuild = false } = {}) {
    // A record that was not rated holds no description: the one typed for it still stands.
    const typed = (name) => named().find((row) => row.name.trim() === name)?.desc.trim() ?? '';
    show(cards, assessed.map((option) => card(option, button('Assess again', (event) => step(
      `Assessing ${option.name} again (${about(1)})`, async () => {
        const fresh = await call('POST', `${D}/assess`,
          { option_name: option.name, option_desc: option.description ?? typed(option.name) });
        // The service keeps an earlier rating when the new one fails, and so does the card.
        if (fresh.verdict === 'UNKNOWN' && option.verdict !== 'UNKNOWN') {
          throw new Error(notAnswered(`${option.name} could not be assessed again, so its earlier rating stands`));
        }
        if (fresh.verdict === 'UNKNOWN') {
          throw new Error(notAnswered(`${option.name} could not be rated this time either`));
        }
        assessed = assessed.map((held) => (held.name === option.name ? fresh : held));
        showCards();
      }, event)))));
    // The dialogue keeps what was typed in it while one option is assessed again.
    if (rebuild || !later.hasChildNodes()) show(later, assessed.length > 0 && dialogue());
  }

  const checkReadiness = (event) => step(`Checking which domains this decision touches (${about(2)})`, async () => {
    const readiness = await call('POST', `${D}/readiness-check`, { options: named(), situation: situation.value });
    const [tone, meaning] = READINESS[readiness.status];
    show(findings, h('div', { class: `notice ${tone}`, 'aria-label': 'Readiness' }, h('p', {}, meaning),
      readiness.domains_named === false && h('p', {}, 'The model could not say which domains this decision touches ' +
        '(its call failed or its answer could not be read), so all eight are weighed. Check again for a closer reading.'),
      readiness.empty_boughs.length > 0 && h('ul', {}, readiness.empty_boughs.map((id) =>
        h('li', {}, h('strong', {}, bough(id)), readiness.explanations[id] && ` — ${readiness.explanations[id]}`))),
      readiness.active_gaps.length > 0 && h('p', {}, 'Recent verdicts strained domains with little in them: ',
        readiness.active_gaps.map((gap) => gap.bough_label).join(', '), '.'),
      readiness.status === 'vacuum' && h('p', {}, h('a', { href: '/app#explorer' }, 'Talk it through in the Explorer'),
        ' to add the ends that this decision touches.')));
  }, event);

  const checkFeasibility = (event) => step(`Checking each option against the situation (${about(named().length)})`, async () => {
    if (named().length === 0) throw new Error('Name at least one option first.');
    const { results } = await call('POST', `${D}/feasibility-check`, { options: named(), situation: situation.value });
    const verdict = ({ flag, issue, checked }) => {
      if (flag === 'flagged') return ` may not be possible: ${issue ?? 'it contradicts the situation.'}`;
      if (checked !== false) return ' can be done as described.';
      if (issue) return ` could not be checked: the answer gave no clear yes or no. It said: “${issue}” Try again.`;
      return ' could not be checked: the model call failed or its answer could not be read. Try again.';
    };
    show(findings, h('ul', { 'aria-label': 'Feasibility' }, results.map((result) => h('li', {},
      h('strong', {}, result.name), verdict(result)))));
  }, event);

  const assessAll = (event) => step(`Rating ${named().length} options against your graph (${about(3 + named().length * 4)})`, async () => {
    try {
      ({ results: assessed } = await call('POST', `${D}/assess-all`, { options: named(), situation: situation.value }));
    } catch (error) {
      // The cards that stay are the earlier assessment's, which this run did not replace.
      if (assessed.length > 0 && !cards.querySelector('.earlier')) {
        cards.prepend(h('p', { class: 'notice warning earlier' }, 'These are from the earlier assessment: the latest '
          + 'one failed, so they may not fit the options and situation as they now stand.'));
      }
      throw error;
    }
    assessedSituation.set(situation.value);
    showCards({ rebuild: true });
  }, event);

  // What was written in the dialogue's fields outlives a new assessment, which draws the dialogue anew for its options;
  // Start over clears it.
  const written = {
    reasons: typedInto(h('textarea', { rows: 3, name: 'reasons' })),
    correction: typedInto(h('textarea', { rows: 2, name: 'correction' })),
    tension: typedInto(h('textarea', { rows: 2, name: 'tension' })),
    searches: typedInto(h('textarea', { rows: 2, name: 'searches' })),
    said: typedInto(h('textarea', { rows: 2, name: 'turn' })),
  };
  const chosenBefore = sessionValue('decide#chosen');

  function dialogue() {
    const names = assessed.map(({ name }) => name);
    const { reasons, correction, tension, searches, said } = written;
    const structure = h('div', {});
    const analysis = h('div', {});
    const log = h('div', { class: 'log', role: 'log' });
    const narrative = h('div', {});
    const chosen = select('chosen', names.map((name) => [name, name]),
      names.includes(chosenBefore.get()) ? chosenBefore.get() : names[0]);
    chosen.addEventListener('change', () => chosenBefore.set(chosen.value));

    const structureThem = (event) => step(`Structuring your reasons (${about(1)})`, async () => {
      const reply = await call('POST', `${D}/restructure`,
        { option_names: names, raw_arguments: reasons.value, correction: correction.value });
      if (reply.error) throw new Error(`Your reasons could not be structured: ${reply.error}`);
      show(structure, h('pre', { 'aria-label': 'Argument structure' }, reply.display_text));
    }, event);
    const analyse = (event) => step(`Analysing the tension (${about(1)})`, async () => {
      const queries = searches.value.split('\n').filter((query) => query.trim());
      const reply = await call('POST', `${D}/analyse`, { tension_statement: tension.value, search_queries: queries });
      if (!reply.response) throw new Error(notAnswered('The tension could not be analysed'));
      show(analysis, reply.searches_run.length > 0 && h('p', { class: 'muted' }, `Searched: ${reply.searches_run.join(', ')}`),
        prose(reply.response));
    }, event);
    const counsel = (text) => log.append(h('div', { class: 'reply' }, prose(text)));
    const open = (event) => step(`Opening the dialogue (${about(2)})`, async () => {
      const { response } = await call('POST', `${D}/synthesize`);
      if (response === NO_OPENING) throw new Error(notAnswered('The dialogue could not be opened'));
      counsel(response);
    }, event);
    const turn = (event) => step(`The counsellor is thinking (${about(2)})`, async () => {
      const input = said.value;
      const reply = await call('POST', `${D}/turn`, { user_input: input });
      // No counsel came, as the reply's outcome says, and the dialogue did not take the turn: told as in every
      // conversation.
      if (reply.outcome === 'failed') throw new Error(NO_REPLY);
      if (reply.response === null) {  // The turn is not kept, so the message stays to be sent again.
        return `The counsellor wanted to search the web for “${reply.search_query}”, but no search came back: web search is not set up here, or it failed.`;
      }
      log.append(h('p', { class: 'said' }, input));
      said.value = '';
      counsel(reply.response);
    }, event);
    const tell = (event) => step(`Stating the trade-off (${about(1)})`, async () => {
      const { narrative: told } = await call('POST', `${D}/narrative`);
      if (!told || told === NO_NARRATIVE) throw new Error(notAnswered('The trade-off could not be stated'));
      show(narrative, prose(told));
    }, event);
    const choose = (event) => step('Logging your choice', async () => {
      await call('POST', `${D}/choose`, { chosen: chosen.value });
      return `Your choice of ${chosen.value} is logged with the assessment.`;
    }, event);

    return [
      h('h2', {}, 'Your reasons'),
      field('Why do you lean towards each option?', reasons),
      field('Correction', correction, 'If the structure misses your point, say how, and structure it again.'),
      button('Structure', structureThem), structure,
      h('h2', {}, 'The tension'),
      field('What do you take to be the central tension?', tension),
      field('Searches to run first', searches, 'One a line; optional.'),
      button('Analyse', analyse), analysis,
      h('h2', {}, 'Dialogue'),
      button('Open the dialogue', open), log,
      field('Your message', said), button('Send', turn),
      h('h2', {}, 'Decision'),
      button('Narrative', tell), narrative,
      field('The option you chose', chosen), button('I chose this', choose, { class: 'primary' }),
    ];
  }

  /** Options written into the rows: as they were typed, a demo's, or the ones assessed before. */
  const fill = (options) => {
    rows.replaceChildren();
    for (const { name, desc } of options) {
      addRow();
      rows.lastChild.querySelector('[name=name]').value = name;
      rows.lastChild.querySelector('[name=desc]').value = desc;
    }
    while (rows.children.length < 2) addRow();
  };
  /**
   * A decision written into the form as it comes: a demo's, or the one assessed before. Only what the person types is
   * kept as typed, so that this never takes the place of what they typed.
   */
  const prefill = (decision) => {
    if (!decision) return;
    situation.value = decision.situation;
    fill(decision.options);
  };

  const startOver = (event) => step('Clearing the comparison', async () => {
    await cache('DELETE');
    assessed = [];
    rows.replaceChildren();
    addRow();
    addRow();
    situation.value = '';
    for (const box of Object.values(written)) box.value = '';
    chosenBefore.set('');
    typedOptions.set(options());
    assessedSituation.set('');
    show(findings);
    showCards({ rebuild: true });
  }, event);

  // The ratings read the graph as it stands, so the findings of an audit that are still open are named first.
  const audit = h('div');
  call('GET', '/audit/decide-gate').then(({ pending_count: open }) => open > 0 && show(audit, h('p', { class: 'notice' },
    `${counted(open, 'finding', 'findings')} of the audit of your graph ${open === 1 ? 'is' : 'are'} still open. `,
    h('a', { href: '/audit' }, open === 1 ? 'Settle it' : 'Settle them'), ' first, or decide on the graph as it stands.')), () => {});

  // What was typed before a reload is back before anything is asked of the service, so that leaving meanwhile loses
  // none of it.
  fill(typed ?? []);
  section.append(
    h('p', { class: 'lead' }, 'Weigh two to four options against your own graph: which of your ends each one serves, ' +
      'and which it puts under strain.'),
    audit,
    field('The situation', situation, 'What the decision is about, and any facts that rule something out.'),
    rows,
    h('div', { class: 'actions' },
      more,
      button('Check readiness', checkReadiness), button('Check feasibility', checkFeasibility),
      button('Assess all', assessAll, { class: 'primary' })),
    activity.element, findings, cards, later,
    h('div', { class: 'heading' }, button('Start over', startOver, { class: 'quiet' })));
  return step('Loading the assessed options', async () => {
    ({ options: assessed } = await cache('GET'));
    // The form holds again what was typed into it before a reload, or else what was assessed, so that it can be
    // checked or assessed anew as it stands.
    if (!typed && assessed.length > 0) {
      prefill({ situation: situation.value || (assessedSituation.get() ?? ''),
        options: assessed.slice(0, MOST_OPTIONS).map((option) => ({ name: option.name, desc: option.description ?? '' })) });
    }
    showCards();
    if (assessed.length === 0 && !typed) prefill(demoDecision.get());
    if (assessed.length === 0) show(findings, empty('Name your options, then check the readiness of your graph.'));
  });
}
