// A mediation between two members, without a session: the member tag names the party and pays for its model calls.
// On the web both parties work on one case on this service; asynchronously each keeps a copy of its own and hands it
// to the other as a checkpoint text.

import { Activity, ask, form } from './activity.js';
import { fileStem, identity, isTabPerson, keptAcrossReloads, path, request, tabPerson, tabValue } from './api.js';
import { button, byId, empty, field, h, prose, show } from './dom.js';
import { header, markCurrent, skipLink } from './shell.js';

const CONFIRMED_PHASES = ['INTAKE', 'OPENING', 'EXPLORATION', 'REFRAME', 'BRIDGE_DIALOGUE'];
const MAXIM_PHASES = ['BRIDGE_DIALOGUE', 'RATIFICATION'];
const CLOSED_PHASES = ['COMPLETE', 'ABANDONED'];
const POLL_MS = 3000;
const label = (phase) => phase.toLowerCase().replace('_', ' ').replace(/^./, (first) => first.toUpperCase());
/** The service's note of a step, "Phase advanced: REFRAME → BRIDGE_DIALOGUE", with each phase as the page names it. */
const withPhaseLabels = (note) =>
  note.replace(/^Phase advanced: ([A-Z_]+) → ([A-Z_]+)$/, (_, from, to) => `Phase advanced: ${label(from)} → ${label(to)}`);
/** The same for a refusal, such as "Intake only available in INTAKE phase (current: OPENING).", which quotes nobody. */
const PHASES = /\b(PENDING|INTAKE|OPENING|EXPLORATION|REFRAME|BRIDGE_DIALOGUE|RATIFICATION|COMPLETE|ABANDONED)\b/g;
const refusalWithPhaseLabels = (error) => Object.assign(error, { message: error.message.replace(PHASES, label) });
const quoted = (maxim) => `“${maxim}”`;
const others = (tags, done) => tags.filter((tag) => !done[tag]);

/**
 * The tag, the mode and the case on show, kept by this tab for the person who works on it: the next person who comes
 * in on the tab finds none of them. Nobody introduced keeps nothing.
 */
const remembered = {
  get: () => (tabPerson() ? tabValue(`mediation#${tabPerson()}`).get() : null),
  set: (value) => tabPerson() && tabValue(`mediation#${tabPerson()}`).set(value),
};

/**
 * Whether a case that this browser kept is the person's on this tab: one kept for them, or, of those kept before cases
 * were kept by person, one of the member whose own tag it is.
 */
const isMine = (known) => (known.person === undefined
  ? identity()?.orrivane_mode === 'organization' && identity().contributor_tag === known.tag
  : isTabPerson(known.person));

/**
 * The cases that this browser has opened, newest first, so that a closed case or one from another tab can be found
 * again by the person who opened it, and by nobody else.
 */
const cases = {
  all: () => JSON.parse(localStorage.getItem('orrivane.mediation.cases')) ?? [],
  of: (tag, mode) => cases.all().filter((known) => known.tag === tag && known.mode === mode && isMine(known)),
  add: (known) => tabPerson() && localStorage.setItem('orrivane.mediation.cases', JSON.stringify([{ ...known, person: tabPerson() },
    ...cases.all().filter((kept) => !(kept.id === known.id && kept.tag === known.tag && kept.mode === known.mode && isMine(kept)))])),
};

const me = { tag: remembered.get()?.tag ?? identity()?.contributor_tag ?? '', mode: remembered.get()?.mode ?? 'web' };
const isWeb = () => me.mode === 'web';

/** The routes of one case in the current mode, and its copy as this party sees it. */
const route = (id, tail = '') => (isWeb() ? path`/mediate/session/${id}` : path`/mediate/async/session/${id}`) + tail;
const read = (id) => request('GET', `${route(id)}?${new URLSearchParams({ contributor_tag: me.tag })}`);

// What a turn and an objection that the model left unanswered say: unlike a conversation with the model alone, what
// was sent is kept, for the other party.
const MESSAGE_UNANSWERED = 'No reply came from the model just now, but your message is kept for the other party. '
  + 'Go on when you are ready, or check your key in Settings.';
const OBJECTION_UNANSWERED = 'No reply came from the model just now, but your objection is on the record. '
  + 'Check your key in Settings if the mediator keeps silent.';

/** The case on show: its last view, and what the mediator offered or suggested in this tab. */
let open = null;
let polling = null;

/**
 * The fields of the start section and of each case, made once for each member and case and put back whenever those
 * are drawn again, so that what was typed stays until it is sent: closing a case draws the start section anew. This
 * tab keeps them too, so that a reload puts them back.
 */
const typed = new Map();
const keptField = (name, make) => {
  const which = `${tabPerson()}\n${me.tag}\n${me.mode}\n${name}`;
  if (!typed.has(which)) typed.set(which, keptAcrossReloads(make(), tabValue(`mediation#${which}`)));
  return typed.get(which);
};

function whoForm() {
  const tag = h('input', { name: 'tag', value: me.tag, required: true, autocomplete: 'off' });
  const modes = h('fieldset', { class: 'choices' }, h('legend', {}, 'How the parties meet'),
    [['web', 'Web', 'Both parties use this service; the case is kept here for both.'],
      ['async', 'Asynchronous', 'Each party keeps its own copy and passes it on as a checkpoint text.']].map(([value, name, hint]) =>
      h('label', {}, h('input', { type: 'radio', name: 'mode', value, checked: me.mode === value }),
        h('span', {}, name, h('small', {}, hint)))));
  return form({
    fields: [field('Your member tag', tag, 'It is how the mediator and the other side know you, and whose key pays for the model.'), modes],
    action: 'Use this tag',
    working: 'Looking for cases',
    submit: async (values) => {
      me.tag = String(values.get('tag')).trim();
      me.mode = values.get('mode');
      closeCase();
      await startSection();
    },
  });
}

/** How many times the start section was asked for: a drawing that a later one overtook is not shown. */
let startsAsked = 0;

async function startSection() {
  const asked = ++startsAsked;
  remembered.set({ ...remembered.get(), tag: me.tag, mode: me.mode });
  if (!me.tag) return show(byId('start'), empty('Give your member tag to open or join a case.'));
  const members = await fellowMembers();
  const offer = isWeb() ? await invitations() : importCard();
  if (asked !== startsAsked) return undefined;
  return show(byId('start'), createCard(members.filter((tag) => tag !== me.tag)), offer, casesCard());
}

/**
 * The member tags of the group whose graph this browser works in, as the members typed them: the others who can be
 * asked to a case. None outside a group.
 */
async function fellowMembers() {
  const graph = identity()?.orrivane_mode === 'organization' && identity().active_db;
  if (!graph) return [];
  const { groups } = await request('GET', '/session/groups');
  return groups.find(({ group }) => group === fileStem(graph))?.contributors ?? [];
}

function casesCard() {
  const known = cases.of(me.tag, me.mode);
  if (known.length === 0) return null;
  const activity = new Activity();
  return h('div', { class: 'card stack' }, h('h2', {}, 'Your cases'), h('ul', { class: 'stack' }, known.map(({ id, other }) =>
    h('li', { class: 'inline', 'aria-label': `Case ${id}` }, h('span', {}, `With ${other} `, h('small', {}, id)),
      h('span', { class: 'shortcuts' }, button('Open', () => activity.run('Opening the case', () => openCase(id))))))),
  activity.element);
}

function createCard(contributors) {
  const known = h('datalist', { id: 'contributors' }, contributors.map((tag) => h('option', { value: tag })));
  const otherBox = keptField('other', () => h('input', { name: 'other', list: 'contributors', required: true, autocomplete: 'off' }));
  const aboutBox = keptField('summary', () => h('textarea', { name: 'summary', rows: 3 }));
  return h('div', { class: 'card stack' }, h('h2', {}, 'Open a case'), form({
    fields: [
      field('The other party', [otherBox, known],
        contributors.length === 0 ? 'Their member tag.' : `Their member tag, such as ${contributors.slice(0, 3).join(', ')}.`),
      field('What the conflict is about', aboutBox,
        'Both parties read this; the mediator writes its intake report from it and from your graphs.'),
    ],
    action: 'Create',
    working: 'Opening the case',
    submit: async (values) => {
      const other = String(values.get('other')).trim();
      if (other === me.tag) throw new Error('A case needs another party.');
      const parties = { stakeholder_a: me.tag, stakeholder_b: other, case_summary: values.get('summary') };
      const created = isWeb() ? await request('POST', '/mediate/session/create', parties)
        : await request('POST', '/mediate/async/session/create', { ...parties, contributor_tag: me.tag });
      otherBox.value = '';
      aboutBox.value = '';
      await openCase(created.session_id);
    },
  }));
}

async function invitations() {
  const activity = new Activity();
  const card = h('div', { class: 'card stack' });
  const list = async () => {
    const { invitations: waiting } = await request('GET', path`/mediate/pending/${me.tag}`);
    const answer = (id, action, then) => activity.run(action === 'join' ? 'Joining' : 'Declining', async () => {
      await request('POST', route(id, `/${action}`), { contributor_tag: me.tag });
      await then();
    });
    show(card, h('div', { class: 'heading' }, h('h2', {}, 'Invitations'), button('Refresh', () => activity.run('Looking', list))),
      waiting.length === 0 ? empty('Nobody has invited you to a case.') : h('ul', { class: 'stack' }, waiting.map((invitation) =>
        h('li', { class: 'stack', 'aria-label': `From ${invitation.initiator}` },
          h('span', {}, `${invitation.initiator} invites you `, h('small', {}, new Date(invitation.created_at).toLocaleString())),
          summary(invitation.case_summary),
          h('span', { class: 'shortcuts' }, button('Join', () => answer(invitation.id, 'join', async () => {
            await list();
            await openCase(invitation.id);
          })),
            button('Decline', () => answer(invitation.id, 'decline', list)))))),
      activity.element);
  };
  await list();
  return card;
}

/** What the initiator wrote the conflict is about, which both parties read. */
function summary(text) {
  return text?.trim() ? h('blockquote', { 'aria-label': 'What the conflict is about' }, prose(text)) : null;
}

function importCard() {
  const checkpoint = keptField('checkpoint',
    () => h('textarea', { name: 'checkpoint', class: 'code', rows: 4, required: true, spellcheck: false }));
  return h('div', { class: 'card stack' }, h('h2', {}, 'Import a checkpoint'),
    h('p', { class: 'muted' }, 'Paste the text the other party sent you: it becomes your copy of the case, replacing the one you had.'),
    form({
      fields: field('Checkpoint text', checkpoint),
      action: 'Import',
      working: 'Importing the checkpoint',
      submit: async (values) => {
        const view = await request('POST', '/mediate/async/session/checkpoint/import',
          { contributor_tag: me.tag, checkpoint: String(values.get('checkpoint')).trim() });
        checkpoint.value = '';
        await openCase(view.id, view);
      },
    }));
}

function closeCase() {
  clearInterval(polling);
  open = null;
  remembered.set({ tag: me.tag, mode: me.mode });
  show(byId('case'));
}

/** Shows a case, and on the web keeps it up to date with what the other party does. */
async function openCase(id, view) {
  clearInterval(polling);
  open = {
    id,
    view: view ?? await read(id),
    offered: '',
    suggested: false,
    activity: new Activity(),
    message: keptField(`${id} message`, () => h('textarea', { name: 'message', rows: 3, 'aria-label': 'Your message' })),
    objection: keptField(`${id} objection`, () => h('textarea', { name: 'objection', rows: 2, 'aria-label': 'Your objection' })),
    maxim: h('input', { name: 'maxim', 'aria-label': 'Bridge maxim' }),
    checkpoint: h('div'),
    folds: {},
  };
  open.maxim.value = open.view.agreed_maxim;
  remembered.set({ tag: me.tag, mode: me.mode, id });
  const { stakeholder_a: a, stakeholder_b: b } = open.view;
  cases.add({ id, tag: me.tag, mode: me.mode, other: a === me.tag ? b : a });
  drawCase();
  if (isWeb()) polling = setInterval(poll, POLL_MS);
}

async function poll() {
  if (!open || open.activity.running || document.hidden) return;
  const view = await read(open.id).catch(() => null);
  if (view && open && view.id === open.id && view.updated_at !== open.view.updated_at && !open.activity.running) {
    // What the last step said, such as who was still to sign off, was of the case before the other party acted.
    show(open.activity.element);
    setView(view);
    drawCase();
  }
}

/** A fold whose state outlives the redrawing of the case. */
function fold(name, initially, summary, ...content) {
  const element = h('details', { class: 'stack', open: open.folds[name] ?? initially }, h('summary', {}, summary), content);
  element.addEventListener('toggle', () => { open.folds[name] = element.open; });
  return element;
}

function setView(view) {
  if (view.phase !== open.view.phase) open.suggested = false;
  // The field follows the maxim that the case holds, unless the person has begun a wording of their own.
  const edited = !['', open.view.agreed_maxim].includes(open.maxim.value.trim());
  if (view.agreed_maxim !== open.view.agreed_maxim && !edited) open.maxim.value = view.agreed_maxim;
  open.view = view;
}

/**
 * Runs one step of the case, then shows the case as it now stands and what the step said. A step that fails may have
 * saved a part, such as a message whose reply did not come, so the case is shown again then too.
 */
function act(working, step) {
  const refresh = async () => {
    setView(await read(open.id));
    drawCase();
  };
  return open.activity.run(working, async () => {
    let said;
    try {
      said = await step();
    } catch (error) {
      await refresh().catch(() => {});
      throw refusalWithPhaseLabels(error);
    }
    await refresh();
    return said;
  });
}

const post = (tail, body = {}) => request('POST', route(open.id, tail), { contributor_tag: me.tag, ...body });

function drawCase() {
  const { view } = open;
  show(byId('case'),
    h('div', { class: 'heading' }, h('h2', {}, `Case ${view.id}`), button('Close', () => {
      closeCase();
      startSection().catch(failedStart);
    }, { class: 'quiet' })),
    h('div', { class: 'card stack', 'aria-label': 'Phase', role: 'region' },
      // A case closed without a verdict has submitted nothing yet: the verdict's card below says why.
      h('p', {}, h('span', { class: 'chip' }, label(view.phase)), ' ',
        view.phase === 'COMPLETE' && !view.ci_verdict ? '' : view.phase_objective),
      h('p', { class: 'muted' }, `${view.stakeholder_a} and ${view.stakeholder_b}. `, standing(view)),
      summary(view.case_summary)),
    intake(view),
    history(view),
    maxim(view),
    verdict(view),
    controls(view),
    open.activity.element);
}

function standing(view) {
  const participants = view.participants;
  if (view.phase === 'PENDING') return `Waiting for ${view.stakeholder_b} to join.`;
  if (['RATIFICATION', 'COMPLETE'].includes(view.phase)) {
    const waiting = others(participants, view.ratifications);
    return waiting.length === 0 ? 'Every party has signed off.' : `Still to sign off: ${waiting.join(', ')}.`;
  }
  if (CLOSED_PHASES.includes(view.phase)) return 'The case is closed.';
  const waiting = others(participants, view.phase_confirmations);
  const confirmed = participants.filter((tag) => view.phase_confirmations[tag]);
  return confirmed.length === 0 ? 'Nobody has confirmed this phase yet.'
    : `Confirmed by ${confirmed.join(', ')}; waiting for ${waiting.join(', ')}.`;
}

function intake(view) {
  if (!view.intake_report) {
    return view.phase === 'INTAKE' && h('div', { class: 'card stack' }, h('h3', {}, 'Intake'),
      empty('No intake yet. Run it to have each party briefed from their graph and the intake report written.'));
  }
  return h('div', { class: 'card' }, fold(`intake in ${view.phase}`, view.phase === 'INTAKE', 'Intake report and briefs',
    prose(view.intake_report),
    h('h3', {}, `Brief of ${view.stakeholder_a}`), prose(view.party_brief_a),
    h('h3', {}, `Brief of ${view.stakeholder_b}`), prose(view.party_brief_b)));
}

function entry(item) {
  if (item.role === 'system') return h('p', { class: 'notice' }, withPhaseLabels(item.content));
  const mediator = item.role === 'gemini';
  return h('div', { class: mediator ? 'engine' : 'said' }, h('strong', {}, `${mediator ? 'Mediator' : item.contributor}: `),
    item.content || h('em', {}, 'No reply came from the model.'));
}

function history(view) {
  const entries = view.dialogue_history;
  if (entries.length === 0) return null;
  return h('div', { class: 'card', 'aria-label': 'Dialogue', role: 'region' }, h('h3', {}, 'Dialogue'),
    h('div', { class: 'log' }, entries.map(entry)));
}

function maxim(view) {
  // A closed case keeps the maxim as it was signed off, so an offer made before can no longer be taken up.
  const offer = open.offered && !CLOSED_PHASES.includes(view.phase) && h('p', { class: 'notice' },
    `The mediator offers ${quoted(open.offered)} `,
    button('Set as the agreed maxim', () => setMaxim(open.offered)));
  if (!view.agreed_maxim && !offer) return null;
  return h('div', { class: 'card stack', 'aria-label': 'Bridge maxim', role: 'region' },
    view.agreed_maxim && h('p', {}, h('strong', {}, 'Bridge maxim: '), quoted(view.agreed_maxim)), offer);
}

function verdict(view) {
  if (!view.ci_verdict) {
    return view.phase === 'COMPLETE' && h('section', { class: 'card stack', 'aria-label': 'Verdict' },
      h('p', { class: 'notice warning' }, 'Every party has signed off, but the bridge maxim has no verdict: the last try to rate it for the rights test failed.'),
      h('div', { class: 'shortcuts' }, button('Try the verdict again', ratify)));
  }
  const unverified = view.rights_unverified_parties;
  const kept = Object.entries(view.ks_fractions);
  return h('section', { class: 'card stack verdict', 'aria-label': 'Verdict' },
    h('p', { class: 'eyebrow' }, 'Rights verdict on the bridge maxim'), h('h2', {}, view.ci_verdict),
    unverified.length > 0 && h('p', { class: 'notice warning' },
      `No graph data for ${unverified.join(', ')}, so the rights test was not run on the maxim.`),
    unverified.length === 0 && h('ul', {},
      h('li', {}, `Spread of the burden between the parties (δ): ${view.ci_ie_score.toFixed(3)}`),
      h('li', {}, view.rights_iis_found ? 'The maxim leaves someone no way to pursue their ends.' : 'Nobody is left without a way to pursue their ends.'),
      view.rights_affected_agents.length > 0 && h('li', {}, `Affected: ${view.rights_affected_agents.join(', ')}`),
      kept.map(([party, share]) => h('li', {}, `${party} keeps ${Math.round(share * 100)}% of what they pursue`))),
    view.argument_audit ? [h('h3', {}, 'Argument audit'), prose(auditReading(view))]
      : h('p', { class: 'muted' }, 'No argument audit came back from the model.'));
}

/** The engine's reading of the audit: whether it found nothing, and else what it found. */
function auditReading(view) {
  return view.argument_audit_clear ? 'The argument audit found nothing to flag.' : view.argument_audit_finding;
}

function setMaxim(text) {
  return act('Saving the bridge maxim', async () => {
    const saved = await request('POST', route(open.id, '/set-maxim'), { contributor_tag: me.tag, maxim: text });
    if (!saved.ok) throw new Error('The maxim was not saved.');
    open.offered = '';
    open.maxim.value = saved.agreed_maxim;
    return 'The bridge maxim is set.';
  });
}

function send() {
  const message = open.message.value.trim();
  if (!message) return null;
  return act('Waiting for the mediator’s reply (about 20 seconds)', async () => {
    const reply = await post('/turn', { message });
    if (reply.phase === 'ERROR') throw new Error(reply.response);
    // A turn that nobody paid for kept nothing: the message stays in its field, to send once a key is there.
    if (reply.refusal) throw new Error(`Your message was not sent: ${reply.refusal}`);
    open.message.value = '';
    open.suggested = reply.suggest_advance;
    if (reply.candidate_maxim) open.offered = reply.candidate_maxim;
    if (!reply.response) return MESSAGE_UNANSWERED;
    return reply.suggest_advance ? 'The mediator thinks this phase is done: confirm it when you agree.' : null;
  });
}

function object() {
  const objection = open.objection.value.trim();
  if (!objection) return null;
  return act('Putting the objection on record and waiting for the mediator (about 10 seconds)', async () => {
    const { acknowledgment, refusal } = await post('/objection', { objection });
    open.objection.value = '';
    if (refusal) return `Your objection is on the record, but the mediator could not acknowledge it. ${refusal}`;
    return acknowledgment ? 'Your objection is on the record.' : OBJECTION_UNANSWERED;
  });
}

function confirm() {
  return act('Confirming the phase', async () => {
    const result = await post('/phase-confirm');
    // In a phase that confirming ends, a confirmation that was not kept is one whose save the store refused.
    if (!result.ok && CONFIRMED_PHASES.includes(result.new_phase)) {
      throw new Error('The mediation session could not be saved, so your confirmation was not kept: confirm again.');
    }
    if (!result.ok) throw new Error(`Confirming does not move a case on in ${label(result.new_phase || 'this phase')}.`);
    return result.advanced ? `Moved on to ${label(result.new_phase)}.` : `Confirmed. Waiting for ${result.waiting_for.join(', ')}.`;
  });
}

function ratify() {
  return act('Signing off; the last sign-off audits the maxim and rates it for the rights test (about a minute)', async () => {
    const result = await post('/ratify').catch((error) => {
      // A sign-off that would close the case is kept only with its verdict.
      if (error.status === 502) error.message = `${error.message} Your sign-off was not kept: sign off again to try once more.`;
      throw error;
    });
    // Who is still to sign off is drawn from the case as it now stands, beside the phase: another sign-off may have
    // come since this one was answered.
    if (!result.all_ratified) return 'Signed off.';
    return `Ratified. The verdict is ${result.ci_verdict}.`;
  });
}

function abandon() {
  ask({
    title: 'Abandon the case?',
    fields: h('p', {}, 'The case closes for both parties, and nothing more can be added to it.'),
    action: 'Abandon',
    working: 'Leaving the case',
    danger: true,
    // Sent from the dialog, so that a departure that was refused, or that has to wait for another step, is told there
    // with the dialog still open; the case is then shown as it now stands.
    submit: async () => {
      const { running } = open.activity;
      if (running) throw new Error(`Still ${running[0].toLowerCase()}${running.slice(1)}: ask again once that is done.`);
      await post('/abandon');
      await act('Leaving the case', async () => 'You left the case.');
    },
  });
}

function exportCheckpoint() {
  return open.activity.run('Sealing your copy as a checkpoint', async () => {
    const { checkpoint } = await post('/checkpoint/export');
    const other = open.view.stakeholder_a === me.tag ? open.view.stakeholder_b : open.view.stakeholder_a;
    show(open.checkpoint, h('p', {}, `Send this text to ${other}, who imports it to continue from your copy:`),
      h('textarea', { class: 'code', readonly: true, rows: 4, spellcheck: false, 'aria-label': 'Checkpoint' }, checkpoint));
  });
}

function controls(view) {
  const { phase } = view;
  if (CLOSED_PHASES.includes(phase) && isWeb()) return null;
  const confirmButton = CONFIRMED_PHASES.includes(phase)
    && button('Confirm this phase', confirm, { class: open.suggested ? 'primary' : '' });
  const talking = CONFIRMED_PHASES.includes(phase) && phase !== 'INTAKE' || phase === 'RATIFICATION';
  return h('div', { class: 'card stack', 'aria-label': 'Your part', role: 'region' },
    phase === 'PENDING' && h('p', { class: 'muted' }, `The case starts once ${view.stakeholder_b} joins.`),
    phase === 'INTAKE' && h('div', { class: 'shortcuts' },
      button(view.intake_report ? 'Run intake again' : 'Run intake', () => act(
        'Writing both briefs and the intake report (up to three model calls, about a minute)',
        () => post('/intake').then(() => 'The intake report is written.')))),
    talking && h('div', { class: 'composer' }, open.message, h('div', { class: 'actions' }, button('Send', send, { class: 'primary' }))),
    phase !== 'PENDING' && !CLOSED_PHASES.includes(phase) && fold('objection', false, 'Object to the mediator’s account',
      h('div', { class: 'composer' }, open.objection, h('div', { class: 'actions' }, button('Object', object)))),
    MAXIM_PHASES.includes(phase) && h('div', { class: 'inline' }, open.maxim,
      button('Set maxim', () => open.maxim.value.trim() && setMaxim(open.maxim.value.trim()))),
    h('div', { class: 'shortcuts' }, confirmButton,
      phase === 'RATIFICATION' && button('Ratify', ratify, { class: 'primary' }),
      !isWeb() && button('Export', exportCheckpoint),
      isWeb() && button('Abandon', abandon, { class: 'danger' })),
    open.checkpoint);
}

function failedStart(error) {
  show(byId('start'), h('p', { class: 'notice failure', role: 'alert' }, error.message));
}

/** The way back: the site's navigation for someone who has come in, or the first page for anyone else. */
function navigation() {
  const main = document.querySelector('main');
  if (!identity()) {
    return main.prepend(h('p', {}, h('a', { href: '/' }, 'Back to the first page')));
  }
  document.body.prepend(skipLink(main), header());
  return markCurrent(location.pathname);
}

async function start() {
  navigation();
  show(byId('who'), h('h2', {}, 'Who you are'), whoForm());
  try {
    await startSection();
    const { id } = remembered.get() ?? {};
    if (id && me.tag) await openCase(id).catch(() => closeCase());
  } catch (error) {
    failedStart(error);
  }
}

start();
