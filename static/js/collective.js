// A group's collective decision: the project, its briefing, its ends, the exchange of invites and artifacts, and the
// verdicts. Project routes need no session; a call that asks a model sends this tab's session, which pays for it.

import { Activity, form } from './activity.js';
import { call, identity, keptAcrossReloads, path, request, tabPerson, tabValue } from './api.js';
import { button, byId, counted, empty, field, h, prose, select, show } from './dom.js';
import { startPage } from './shell.js';

const BOUGHS = ['BOUGH_VITALITY', 'BOUGH_POLITEIA', 'BOUGH_CHARACTER', 'BOUGH_DIALECTIC', 'BOUGH_CARE', 'BOUGH_MASTERY',
  'BOUGH_AESTHETICS', 'BOUGH_UNDERSTANDING'];
const FALLBACK_NOTE = '(automatic classification unavailable — review before ratifying)';
const label = (bough) => bough.replace(/^BOUGH_/, '').toLowerCase().replace(/^./, (first) => first.toUpperCase());
/** Stamps are stored in UTC. */
const local = (stamp) => (stamp ? new Date(stamp).toLocaleString() : '');
const input = (name, attributes = {}) => h('input', { name, ...attributes });
const text = (values, name) => String(values.get(name) ?? '').trim();
/** A code, shown whole and never edited, so that it can be copied as it is. */
const codeBox = (code) => h('textarea', { class: 'code', readonly: true, rows: 4, spellcheck: false }, code);

let key = null;

/**
 * The fields of the page by what they are for, each made once and put back in its place whenever the page is drawn
 * again, so that what the person typed or chose stays until they send it or clear it. Those of a project go with it.
 */
const pickerFields = new Map();
let projectFields = new Map();
/**
 * Where this tab keeps what was typed into a field, so that a reload puts it back: each person's apart, and the
 * project's fields apart. A name typed, or sent as what someone did, is never shown to whoever opens the tab next.
 */
const typedStore = (name, inProject) => tabValue(`collective#${tabPerson()}#${inProject ? `${key}#` : ''}${name}`);
const keptIn = (fields, inProject) => (name, make) => {
  if (!fields.has(name)) {
    const made = make();
    const typed = made instanceof HTMLInputElement || made instanceof HTMLTextAreaElement;
    fields.set(name, typed ? keptAcrossReloads(made, typedStore(name, inProject)) : made);
  }
  return fields.get(name);
};
const keptForPicker = keptIn(pickerFields, false);
const kept = (name, make) => keptIn(projectFields, true)(name, make);
/** Empties the fields whose words were sent. */
const sent = (...controls) => {
  for (const control of controls) control.value = '';
};
/** A choice among `choices` ([value, label] pairs), drawn anew for them, that keeps what was chosen while it is one. */
function keptSelect(name, choices, otherwise) {
  const store = typedStore(name, true);
  const before = projectFields.get(name)?.value ?? store.get();
  const chosen = choices.some(([value]) => value === before) ? before : otherwise;
  const drawn = select(name.split(':').at(-1), choices, chosen);
  drawn.addEventListener('change', () => store.set(drawn.value));
  projectFields.set(name, drawn);
  return drawn;
}
/** Opening a listed project; it is drawn again with every list, so that a failure shows where it was asked for. */
const opening = new Activity();
/** What the last step that redrew the project achieved, told once the redrawing is done; it outlives the next one. */
const news = h('p', { class: 'notice', role: 'status', hidden: true });
const tell = (message, tone = '') => {
  news.textContent = message;
  news.className = tone ? `notice ${tone}` : 'notice';
  news.hidden = false;
};
/** How many assessment rows each person has. */
const rowsByPerson = (assessments) =>
  assessments.reduce((counted, { person }) => counted.set(person, (counted.get(person) ?? 0) + 1), new Map());
const route = (tail = '') => path`/project/${key}` + tail;

function projectPicker(projects) {
  const name = keptForPicker('name', () => input('name', { required: true }));
  const participantNames = keptForPicker('participants', () => input('participants'));
  const open = form({
    fields: [field('Project name', name),
      field('Participants', participantNames,
        'Names separated by commas, as each gave it on the first page; each is a graph on this device, or joins by artifact.')],
    action: 'Open or create',
    working: 'Opening',
    submit: async (values) => {
      const created = await request('POST', '/project/create', {
        name: text(values, 'name'),
        // Each name as it was typed: the service keeps it so, and finds the graph that the first page made for it.
        participants: text(values, 'participants').split(',').map((each) => each.trim()).filter(Boolean),
      });
      sent(name, participantNames);
      await openProject(created.file_key);
    },
  });
  const listed = projects.length === 0 ? empty('No project on this server yet.') : h('ul', {}, projects.map((project) =>
    h('li', {}, button(project.name, () => opening.run(`Opening ${project.name}`, () => openProject(project.file_key))),
      h('small', {}, ` key ${project.file_key} · ${counted(project.participants.length, 'participant', 'participants')}`))));
  show(byId('projects'), h('h2', {}, 'Projects'), listed, opening.element, h('div', { class: 'card' }, open));
}

/** The project's name as it was typed, which its key need not be. */
let projectName = '';
/**
 * The names of the graphs on this device as their people typed them, by their files' names: a project made before
 * names were kept as typed registered that form, which is shown as its person typed it.
 */
let typedNames = new Map();
const shownName = (name) => typedNames.get(name) ?? name;
/** Whether the graph that the service recorded for a participant is one of this device's. */
const onDevice = (person) => {
  const file = /^~\/\.qrv-kg\/([^/]+)\.db$/.exec(person.db_path ?? '')?.[1];
  return file !== undefined && typedNames.has(file);
};

/** The project open in this tab for the person on it, which a reload opens again, and the next person's does not. */
const openedProject = tabValue(`collective#${tabPerson()}#open`);

async function openProject(fileKey) {
  if (fileKey !== key) projectFields = new Map();
  key = fileKey;
  openedProject.set(fileKey);
  news.hidden = true;
  const { projects } = await request('GET', '/project/groups');
  projectName = projects.find((project) => project.file_key === fileKey)?.name ?? fileKey;
  projectPicker(projects);
  await render();
}

async function render() {
  const [state, setup, results, ends, graphs] = await Promise.all([request('GET', route()), request('GET', route('/setup')),
    request('GET', route('/results')), request('GET', route('/ends')), request('GET', '/personal-graphs')]);
  typedNames = new Map(graphs.graphs.map((file, at) => [file, graphs.names[at] ?? file]));
  // A part that the person opened stays open, with what they were typing in it, and after a reload too.
  const project = byId('project');
  const openParts = tabValue(`collective#${tabPerson()}#${key}#open`);
  const openNow = () => [...project.querySelectorAll('details[open] > summary')].map((summary) => summary.textContent);
  const opened = new Set(project.querySelector('details') ? openNow() : openParts.get() ?? []);
  show(project,
    h('div', { class: 'heading' }, h('h2', {}, `Project ${projectName}`), h('small', {}, `key ${key}`)),
    news,
    summaries(setup, results),
    participants(state),
    options(state),
    briefing(state),
    endsSection(ends.ends),
    serverSide(state),
    assessments(state),
    decisions(state),
    rightsTest(state),
    coverage(state),
    assignment(),
    exchange());
  for (const summary of project.querySelectorAll('details > summary')) {
    summary.parentElement.open ||= opened.has(summary.textContent);
    summary.parentElement.addEventListener('toggle', () => openParts.set(openNow()));
  }
  return state;
}

function summaries(setup, results) {
  return h('p', { class: 'muted' }, 'Compare these fingerprints with the others: setup ',
    h('code', { class: 'hash' }, setup.content_hash), ', results ', h('code', { class: 'hash' }, results.content_hash), '.');
}

function participants(state) {
  return h('div', { class: 'card' }, h('h3', {}, 'Participants'), state.participants.length === 0
    ? empty('Nobody yet.')
    : h('ul', {}, state.participants.map((person) =>
      h('li', {}, shownName(person.name), h('small', {}, !person.db_path ? ' · by artifact'
        : onDevice(person) ? ' · graph on this device' : ' · no graph on this device; joins by artifact')))));
}

function options(state) {
  const box = kept('options', () => h('textarea', { name: 'options', rows: 2, required: true }));
  const add = form({
    fields: field('Options', box,
      'One a line: a name, then " — " and what it involves. A project needs two.'),
    action: 'Add options',
    submit: async (values) => {
      const typed = text(values, 'options').split('\n').map((line) => {
        const [name, description = ''] = line.split(' — ');
        return { name: name.trim(), description: description.trim() };
      }).filter((option) => option.name);
      // Registered options stay as they are, so the whole list is sent.
      await request('POST', route('/options'), { options: [...state.options, ...typed] });
      sent(box);
      await render();
    },
  });
  return h('div', { class: 'card' }, h('h3', {}, 'Options'),
    state.options.length === 0 ? empty('No options yet; the invite needs two.') : h('ul', {},
      state.options.map((option) => h('li', {}, option.name, option.description && h('small', {}, ` — ${option.description}`)))),
    add);
}

function briefing(state) {
  // The conversation so far outlives a redrawing too: "ready" stores the brief from it.
  const talk = kept('briefing', () => ({ transcript: '', turns: 0, log: h('div', { class: 'stack transcript' }) }));
  const { log } = talk;
  const words = kept('words', () => h('textarea', { name: 'words', rows: 2 }));
  const activity = new Activity();
  const say = async (said) => {
    if (said.trim().toLowerCase() === 'ready') {
      await activity.run('Consolidating the brief (about half a minute)', async () => {
        const { brief } = await call('POST', route('/briefing/finalize'), { project_name: key, dialogue: talk.transcript });
        sent(words);
        await render();
        tell(`Brief stored: ${brief.length} characters.`);
      });
      return;
    }
    await activity.run('Waiting for the next question (about 20 seconds)', async () => {
      const { response } = await call('POST', route('/briefing/turn'),
        { project_name: key, user_input: said, context: talk.transcript, turn_count: talk.turns });
      if (said) {
        talk.transcript += `\nPerson: ${said}`;
        sent(words);
      }
      talk.transcript += `\nOrrivane: ${response}`;
      talk.turns += 1;
      log.append(said && h('p', { class: 'you' }, said), h('div', { class: 'engine' }, prose(response)));
    });
  };
  const reply = form({
    fields: field('Your answer', words, "Type 'ready' when the picture is complete."),
    action: 'Send',
    working: 'Sending',
    submit: (values) => say(text(values, 'words')),
  });
  return h('details', { class: 'card' }, h('summary', {}, 'Briefing'),
    state.description ? prose(state.description) : empty('No situation brief yet.'),
    button(state.description ? 'Reopen the briefing' : 'Start the briefing', () => say('')), log, activity.element, reply);
}

function endsSection(ends) {
  const filter = keptSelect('status', [['', 'Every status'], ['proposed', 'Proposed'], ['ratified', 'Ratified'],
    ['contested', 'Contested']], '');
  const list = h('div', { class: 'stack' });
  const activity = new Activity();
  const act = (working, tail, body, said = []) => activity.run(working, async () => {
    await request('POST', route(tail), { project_name: key, ...body });
    sent(...said);
    await render();
  });
  const respond = (row) => {
    const who = kept(`end:${row.id}:who`, () => input('who', { 'aria-label': 'Your name', placeholder: 'Your name' }));
    const reason = kept(`end:${row.id}:reason`, () => input('reason', { 'aria-label': 'Reason', placeholder: 'Reason, for a contest' }));
    const named = (then) => () => (who.value.trim() ? then() : activity.run('Checking', async () => {
      throw new Error('Give your name first.');
    }));
    return h('div', { class: 'inline' }, who, reason,
      button('Ratify', () => act('Ratifying', '/end/ratify', { end_id: row.id })),
      button('Contest', named(() =>
        act('Contesting', '/end/contest', { end_id: row.id, contested_by: who.value, reason: reason.value }, [who, reason]))),
      button('Abstain', named(() => act('Recording', '/end/abstain', { end_id: row.id, participant_name: who.value }, [who]))));
  };
  const end = (row) => h('div', { class: 'card end', 'aria-label': row.leaf_name, role: 'region' },
    h('div', { class: 'heading' }, h('strong', {}, row.leaf_name), h('span', { class: `status ${row.status}` }, row.status)),
    h('p', {}, row.leaf_desc, ' ', h('small', {}, `under ${row.branch_name} · ${label(row.bough_id)} · by ${row.proposed_by}`,
      ` · ${local(row.proposed_at)}`)),
    row.coherence_note === FALLBACK_NOTE ? h('p', { class: 'notice warning' }, row.coherence_note)
      : row.coherence_note && h('p', { class: 'muted' }, row.coherence_note),
    row.reviews.length > 0 && h('p', {}, h('small', {}, row.reviews.map((r) => `${r.participant_name}: ${r.response}`).join(' · '))),
    respond(row));
  const listEnds = async () => {
    const { ends: shown } = await request('GET', `${route('/ends')}?${new URLSearchParams({ status: filter.value })}`);
    show(list, shown.length === 0 ? empty('No end with that status.') : shown.map(end));
  };
  filter.addEventListener('change', () => activity.run('Listing', listEnds));
  // A status that was chosen before the redrawing still filters the list.
  if (filter.value) activity.run('Listing', listEnds);
  else show(list, ends.length === 0 ? empty('No end proposed yet.') : ends.map(end));
  const proposal = [['leaf_name', 'Requirement (Leaf)', true], ['leaf_desc', 'What it involves', false],
    ['branch_name', 'It serves (Branch)', true], ['proposed_by', 'Your name', true]]
    .map(([name, title, required]) => [title, kept(`propose:${name}`, () => input(name, { required }))]);
  const propose = form({
    fields: proposal.map(([title, control]) => field(title, control)),
    action: 'Propose',
    working: 'Filing it under a Bough (about 10 seconds)',
    submit: async (values) => {
      await call('POST', route('/end/propose'), { project_name: key, ...Object.fromEntries(values) });
      sent(...proposal.map(([, control]) => control));
      await render();
    },
  });
  return h('div', { class: 'card' }, h('div', { class: 'heading' }, h('h3', {}, 'Ends of the project'), filter),
    list, activity.element, h('details', {}, h('summary', {}, 'Propose an end'), propose));
}

const minutes = (participants) => Math.max(1, Math.round(participants * 0.75));

/**
 * What the person typed and was told in "Assess on this server", which outlives a redrawing of the project, such as
 * the one after a failed run: the situation, the readiness outcome and whether Assess all may run.
 */
let assessing = null;
const allowAssess = (allowed) => {
  assessing.allowed = allowed;
  assessing.assess.disabled = !allowed;
};

/** Readiness first: a blocked graph keeps the paid run from starting, gaps ask before it. */
function serverSide(state) {
  const onDevice = state.participants.filter((person) => person.db_path).length;
  if (assessing?.key !== key) {
    const situation = keptAcrossReloads(input('situation'), typedStore('situation', true));
    assessing = { key, situation, outcome: h('div'), allowed: false };
  }
  const { situation, outcome } = assessing;
  const activity = new Activity();
  const assess = button('Assess all', () => activity.run(
    `Assessing every graph on this device, one after another (about ${minutes(onDevice)} min for ${counted(onDevice, 'graph', 'graphs')})`,
    async () => {
      let run;
      try {
        run = await call('POST', route('/assess-all'), { options: state.options, situation: situation.value });
      } catch (error) {
        // Each graph's ratings are saved as it is assessed, so those before the failure are kept and shown.
        const before = rowsByPerson(state.assessments_done);
        const after = rowsByPerson((await render()).assessments_done);
        const saved = [...after].filter(([person, rows]) => rows > (before.get(person) ?? 0)).map(([person]) => shownName(person));
        const reason = /[.!?]$/.test(error.message) ? error.message : `${error.message}.`;
        tell(`Assess all stopped: ${reason} ${saved.length > 0 ? `Assessed and saved before that: ${saved.join(', ')}.`
          : 'Nobody was assessed.'}`, 'failure');
        return;
      }
      await render();
      // An option that the model left out of someone's assessment has no score, and is no part of the verdict.
      const unrated = run.matrix.flatMap(({ option, personal_scores: scores }) => {
        const who = Object.keys(scores).filter((person) => scores[person] === null);
        return who.length > 0 ? [`${option} for ${who.map(shownName).join(', ')}`] : [];
      });
      const missing = state.participants.filter((person) => person.db_path && !run.participants_run.includes(person.name));
      // Ratings that could not be read are left out of the scores, and said so.
      const unread = run.matrix.flatMap(({ option, ratings_left_out: left = {} }) =>
        Object.entries(left).map(([person, count]) => `${count} of ${shownName(person)}'s for ${option}`));
      tell(`Assessed ${run.participants_run.map(shownName).join(', ')}.${unrated.length > 0 ? ` Not rated: ${unrated.join('; ')}.` : ''}` +
        `${unread.length > 0 ? ` Ratings that could not be read, left out: ${unread.join('; ')}.` : ''}` +
        `${missing.length > 0 ? ` No graph on this device for ${missing.map(({ name }) => shownName(name)).join(', ')}.` : ''} ${run.suggestion}`);
    }), { disabled: !assessing.allowed });
  assessing.assess = assess;
  // Each graph's check asks the model which domains the options touch.
  const checking = 'Checking each graph on this device: the model names the domains that the options touch (up to half a minute a graph)';
  const check = button('Check readiness', () => activity.run(checking, async () => {
    const readiness = await call('POST', route('/readiness-check'), { options: state.options, situation: situation.value });
    const lines = Object.entries(readiness.by_person).map(([who, gate]) =>
      h('li', {}, `${shownName(who)}: ${gate.status}`, gate.empty_boughs.length > 0 && ` — nothing under ${gate.empty_boughs.map(label).join(', ')}`));
    for (const person of state.participants) {
      if (person.db_path && !(person.name in readiness.by_person)) lines.push(h('li', {}, `${shownName(person.name)}: no graph on this device`));
    }
    const names = (list) => list.map(shownName).join(', ');
    if (readiness.overall === 'blocked') {
      allowAssess(false);
      show(outcome, h('p', { class: 'notice warning' }, `Blocked: ${names(readiness.blocked)} must build their graph first.`), h('ul', {}, lines));
    } else if (readiness.overall === 'gaps') {
      allowAssess(false);
      const accept = h('input', { type: 'checkbox', onchange: (event) => allowAssess(event.target.checked) });
      show(outcome, h('ul', {}, lines), h('label', {}, accept,
        ` Gaps for ${names(readiness.gap_persons)}: go on with provisional results`));
    } else {
      allowAssess(true);
      show(outcome, h('ul', {}, lines));
    }
  }));
  return h('div', { class: 'card' }, h('h3', {}, 'Assess on this server'),
    h('p', { class: 'muted' }, 'For members whose graphs are on this device. Assess all needs a readiness check first.'),
    field('Situation (optional)', situation), h('div', { class: 'actions' }, check, assess), activity.element, outcome);
}

/**
 * The rows come oldest first; of one person's rows for one option only the last is the latest assessment, and the
 * verdicts rest on it. The earlier ones stay, marked so, below it.
 */
function assessments(state) {
  const seen = new Set();
  const rows = [...state.assessments_done].reverse().map((a) => {
    const which = JSON.stringify([a.person, a.option.trim().toLowerCase()]);
    const latest = !seen.has(which);
    seen.add(which);
    return { ...a, latest };
  }).sort((a, b) => Number(b.latest) - Number(a.latest));
  return h('div', { class: 'card' }, h('h3', {}, 'Assessments'), rows.length === 0
    ? empty('No assessment yet. Send the invite, then submit the artifacts that come back.')
    : h('table', {}, h('thead', {}, h('tr', {}, ['Person', 'Option', 'Verdict', 'Incoherence', 'Run'].map((c) => h('th', {}, c)))),
      h('tbody', {}, rows.map((a) => h('tr', { class: a.latest ? '' : 'muted' }, h('td', {}, shownName(a.person)), h('td', {}, a.option),
        ...(a.verdict === 'UNKNOWN' ? [h('td', { class: 'muted' }, 'not rated'), h('td')]
          : [h('td', {}, a.verdict), h('td', {}, a.ie.toFixed(3))]),
        h('td', {}, a.latest ? 'latest' : 'earlier, replaced by the latest'))))));
}

function planTable(plan, participants) {
  return h('div', { class: 'stack' }, h('p', {}, h('strong', {}, plan.verdict), ` · load ${plan.ks_verdict} (${plan.ks_delta.toFixed(3)})`,
    plan.excluded.length > 0 && ` · no task fits ${plan.excluded.map(shownName).join(', ')}`,
    plan.unassignable.length > 0 && ` · nobody can take ${plan.unassignable.join(', ')}`,
    plan.burden_flags.length > 0 && ` · heavy load on ${plan.burden_flags.map(shownName).join(', ')}`),
  plan.missing_graphs && h('p', { class: 'notice warning' }, `No graph on this device for ${plan.missing_graphs.map(shownName).join(', ')}.`),
  h('table', {}, h('thead', {}, h('tr', {}, h('th', {}, 'Task'), participants.map((who) => h('th', {}, shownName(who))))),
    h('tbody', {}, plan.matrix.map((row) => h('tr', {}, h('th', { scope: 'row' }, row.option_name), participants.map((who) => {
      const cell = row.per_participant[who];
      return h('td', {}, cell.verdict === 'UNKNOWN' ? h('span', { class: 'muted' }, 'not rated') : `${cell.fitness.toFixed(3)} ${cell.verdict}`);
    }))))));
}

function assignment() {
  const result = h('div');
  const tasks = kept('tasks', () => h('textarea', { name: 'tasks', rows: 3, required: true }));
  const plan = form({
    fields: field('Tasks', tasks, 'One task a line: a name, then " — " and what it involves.'),
    action: 'Lay out the fit',
    working: 'Rating every task for every member (about 10 seconds a pair)',
    submit: async (values) => {
      const typed = text(values, 'tasks').split('\n').map((line) => {
        const [name, desc = ''] = line.split(' — ');
        return { name: name.trim(), desc: desc.trim() };
      }).filter((task) => task.name);
      const laidOut = await call('POST', route('/assignment-plan'), { options: typed });
      show(result, planTable(laidOut, Object.keys(laidOut.matrix[0]?.per_participant ?? {})));
    },
  });
  return h('details', { class: 'card' }, h('summary', {}, 'Assignment of tasks'), plan, result);
}

/** `form` names the form that the choice is for, so that each keeps its own. */
function optionSelect(state, form) {
  return keptSelect(`${form}:option_name`, state.options.map(({ name }) => [name, name]), state.options[0]?.name);
}

function decisions(state) {
  const rationale = kept('ratify:rationale', () => input('rationale'));
  const ratify = form({
    fields: [field('Option', optionSelect(state, 'ratify')), field('Rationale', rationale)],
    action: 'Ratify',
    submit: async (values) => {
      await request('POST', route('/decision/ratify'), Object.fromEntries(values));
      sent(rationale);
      await render();
    },
  });
  const contestedBy = kept('contest:contested_by', () => input('contested_by'));
  const reason = kept('contest:reason', () => input('reason'));
  const contest = form({
    fields: [field('Option', optionSelect(state, 'contest')), field('Your name', contestedBy), field('Reason', reason)],
    action: 'Contest',
    submit: async (values) => {
      await request('POST', route('/decision/contest'), Object.fromEntries(values));
      sent(contestedBy, reason);
      await render();
    },
  });
  return h('div', { class: 'card' }, h('h3', {}, 'Decisions'),
    state.ratified.length === 0 ? empty('Nothing ratified yet.') : h('ul', {}, state.ratified.map((d) =>
      h('li', {}, `✓ ${d.option_name}`, d.rationale && ` — ${d.rationale}`, h('small', {}, ` ${local(d.ratified_at)}`)))),
    state.contestations.length > 0 && h('ul', {}, state.contestations.map((c) => h('li', {}, `⚑ ${c.option_name}`,
      h('small', {}, ` contested by ${shownName(c.contested_by)}${c.reason ? `: ${c.reason}` : ''} · rights verdict `),
      h('strong', { 'data-verdict-of': c.option_name }, c.rights_verdict || 'not run yet'),
      c.verdict_lapsed && h('small', { class: 'muted stale', title: c.verdict_lapsed }, LAPSED)))),
    h('details', {}, h('summary', {}, 'Ratify an option'), ratify),
    h('details', {}, h('summary', {}, 'Contest an option'), contest));
}

function verdictView(verdict, unrated) {
  return h('div', { class: 'stack' },
    h('p', {}, h('strong', {}, verdict.verdict), ` δ = ${verdict.ks_delta.toFixed(3)}`,
      verdict.iis_found && ` — fully blocks ${verdict.affected_agents.map(shownName).join(', ')}`),
    h('div', { class: 'bars' }, Object.entries(verdict.ks_fractions).map(([who, share]) => h('div', {},
      h('span', {}, shownName(who)), h('meter', { min: 0, max: 1, value: share }), h('small', {}, `${Math.round(share * 100)}% kept`)))),
    unrated.length > 0 && h('p', { class: 'muted' }, `Not rated on this option, so no part of the verdict: ${unrated.join(', ')}.`),
    Object.keys(verdict.ratings_left_out ?? {}).length > 0 && h('p', { class: 'notice warning' },
      'Left out of the verdict as ratings that could not be read: ',
      Object.entries(verdict.ratings_left_out).map(([who, count]) => `${count} of ${shownName(who)}'s`).join(', '), '.'),
    verdict.narrative ? prose(verdict.narrative) : h('p', { class: 'muted' }, 'No narrative: the model call failed or nobody pays for it here.'));
}

/** The word beside a stored verdict that the latest assessments could not give again, as the project says of it. */
const LAPSED = ' — from an earlier assessment; none can be given on the latest';

function stale(state, option) {
  const stored = state.contestations.find((c) => c.option_name === option && c.rights_verdict)?.rights_verdict;
  if (!stored) return false;
  for (const mark of document.querySelectorAll('[data-verdict-of]')) {
    if (mark.dataset.verdictOf === option && !mark.nextElementSibling?.matches('.stale')) {
      mark.after(h('small', { class: 'muted stale' }, LAPSED));
    }
  }
  return h('p', { class: 'notice warning' },
    `The verdict on record for ${option}, ${stored}, was reached on an earlier assessment; it stays on record, but the `
    + 'latest assessments give none.');
}

function rightsTest(state) {
  const result = h('div');
  const test = form({
    fields: field('Option', optionSelect(state, 'rights')),
    action: 'Run Rights Test',
    working: 'Reading every graph and asking for a narrative (about 15 seconds)',
    submit: async (values) => {
      const option = text(values, 'option_name');
      const same = (name) => name.trim().toLowerCase() === option.toLowerCase();
      const rated = new Set(state.assessments_done.filter((row) => same(row.option) && row.verdict !== 'UNKNOWN')
        .map(({ person }) => person));
      let verdict;
      try {
        verdict = await call('POST', route('/rights-verdict'), { option_name: option });
      } catch (error) {
        // No verdict now: one stored from an earlier assessment still shows under Decisions, so say beside it why it
        // may no longer hold.
        show(result, error.status === 409 && stale(state, option));
        throw error;
      }
      // Everyone with ends has been rated, or there would be no verdict; who is left had no ends that it could reach.
      const unrated = state.participants.map(({ name }) => name)
        .filter((name) => !rated.has(name) && !(name in verdict.ks_fractions)).map(shownName);
      // The verdict is stored on the option's contestation, which Decisions shows.
      for (const mark of document.querySelectorAll('[data-verdict-of]')) {
        if (mark.dataset.verdictOf === option) {
          mark.textContent = verdict.verdict;
          if (mark.nextElementSibling?.matches('.stale')) mark.nextElementSibling.remove();
        }
      }
      show(result, verdictView(verdict, unrated));
    },
  });
  return h('div', { class: 'card' }, h('h3', {}, 'Rights test'), test, result);
}

function coverage(state) {
  const result = h('div');
  const activity = new Activity();
  const run = () => activity.run('Reading the ratified ends', async () => {
    const report = await request('POST', route('/coverage-gaps'), { options: state.options });
    show(result, !report.graph_ready ? empty('No end is ratified yet, so nothing is targeted.') : h('p', {},
      `${Math.round(report.coverage_fraction * 100)}% of the targeted Boughs are served. `,
      report.gaps.length === 0 ? 'No gaps.' : `Gaps: ${report.gaps.map((gap) => gap.bough_label).join(', ')}.`));
  });
  return h('div', { class: 'card' }, h('div', { class: 'heading' }, h('h3', {}, 'Coverage'), button('Find gaps', run)),
    activity.element, result);
}

function exchange() {
  // The invite stays on show to be copied, and the artifact as it was pasted, until it is recorded.
  const invite = kept('invite', () => h('div'));
  const artifactBox = kept('artifact', () => h('textarea', { name: 'artifact', rows: 4, required: true, spellcheck: false }));
  const activity = new Activity();
  const make = () => activity.run('Making the invite', async () => {
    const made = await request('GET', route('/invite'));
    show(invite, h('p', {}, 'Send this text to a participant:'), codeBox(made.invite));
  });
  const submit = form({
    fields: field('Artifact text', artifactBox),
    action: 'Submit artifact',
    working: 'Recording',
    submit: async (values) => {
      const recorded = await request('POST', route('/participant/submit'), { artifact: values.get('artifact') });
      sent(artifactBox);
      await render();
      tell(`Recorded ${counted(recorded.options_recorded, 'option', 'options')} from ${shownName(recorded.participant)}.`);
    },
  });
  return h('div', { class: 'card' }, h('h3', {}, 'Participants elsewhere'),
    h('div', { class: 'actions' }, button('Make invite', make)), activity.element, invite, submit);
}

/** The options that an artifact carries without a rating, read from the code: its data is plain ASCII JSON. */
function unratedIn(code) {
  try {
    const { data } = JSON.parse(atob(code.replace(/-/g, '+').replace(/_/g, '/')));
    return (data.options ?? []).filter((option) => option.verdict === 'UNKNOWN').map((option) => option.name);
  } catch {
    return [];
  }
}

function participantBox() {
  const artifact = h('div');
  const assess = form({
    fields: field('Invite text', keptAcrossReloads(h('textarea', { name: 'invite', rows: 4, required: true, spellcheck: false }),
      typedStore('invite', false))),
    action: 'Assess an invite',
    working: 'Assessing each option on your graph (about a minute)',
    submit: async (values) => {
      const made = await call('POST', '/collective/participant-assess', { invite: values.get('invite') });
      const unrated = unratedIn(made.artifact);
      const them = unrated.length === 1 ? 'it' : 'them';
      show(artifact, h('p', {}, `Send this back to the coordinator (${counted(made.options_assessed, 'option', 'options')}, as ${made.participant_name}):`),
        unrated.length > 0 && h('p', { class: 'notice warning' }, `Not rated: ${unrated.join(', ')}. The model left ${them} ` +
          `out, and the coordinator will see so; assess the invite again to have ${them} rated.`),
        codeBox(made.artifact));
    },
  });
  show(byId('participant'), h('div', { class: 'card' }, assess, artifact));
}

startPage(async () => {
  const { projects } = await request('GET', '/project/groups');
  projectPicker(projects);
  participantBox();
  const before = openedProject.get();
  if (projects.some((project) => project.file_key === before)) await openProject(before);
}, { needsModel: true });
