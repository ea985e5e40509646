import { Activity } from './activity.js';
import { call, callInQuery, keptAcrossReloads, personValue, sessionValue } from './api.js';
import { button, byId, counted, empty, h, prose, show } from './dom.js';
import { applyFix } from './fix_actions.js';
import { startPage } from './shell.js';

const LABELS = { redundancy: 'Redundant', placement: 'Misplaced', gap: 'A gap', hinders: 'A hindrance' };
const SETTLED = { resolved: 'Resolved', dismissed: 'Dismissed', superseded: 'Overtaken by another fix' };

const activity = new Activity();
const chatHistory = sessionValue('audit-chat');
let findings = [];

const when = (seconds) => new Date(seconds * 1000).toLocaleString();

function summary(status) {
  const pending = findings.filter((finding) => finding.status === 'pending').length;
  return h('div', { class: 'card stack' },
    h('p', {}, status.last_run === null ? 'Not audited in this session yet.'
      : `Last audited ${when(status.last_run)}: ${counted(findings.length, 'finding', 'findings')}, ${pending} still open.`),
    activity.element,
    h('div', { class: 'actions' }, button('Run the audit', run, { class: 'primary' })));
}

async function refresh() {
  const status = await call('GET', '/audit/status');
  findings = status.findings;
  show(byId('audit'), summary(status));
  drawFindings(status.last_run !== null);
}

let underWay = null;  // The progress of the audit or the change that is being made, one at a time.

/** Runs `work` and then draws the page again, unless other work is under way, which `progress` then says. */
async function exclusive(progress, label, work) {
  if (underWay) {
    show(progress.element, h('p', { class: 'notice' }, `Still ${underWay.running[0].toLowerCase()}${underWay.running.slice(1)}: ask again once that is done.`));
    return;
  }
  underWay = progress;
  try {
    await progress.run(label, async () => {
      await work();
      await refresh();
    });
  } finally {
    underWay = null;
  }
}

// How many steps of a fix that failed stand, by the finding or offer, so that trying it again does not repeat them.
const standing = new Map();

async function applyOnce(key, actions) {
  try {
    await applyFix(actions, standing.get(key) ?? 0);
    standing.delete(key);
  } catch (error) {
    if (error.done !== undefined) standing.set(key, error.done);
    throw error;
  }
}

const run = () => exclusive(activity, 'Auditing your graph with the model; this takes up to a minute', async () => {
  await callInQuery('/audit/run');
  standing.clear();  // The new findings may reuse the ids of the old.
});

const settle = (id, action) => callInQuery('/audit/resolve', { finding_id: id, action });

/** Work on one finding or offer, shown beside it in `progress`: a failure far from what was pressed would go unseen. */
const act = (progress, label, work) => () => exclusive(progress, label, work);

function findingCard(finding) {
  const open = finding.status === 'pending';
  const fix = Array.isArray(finding.fix_actions) ? finding.fix_actions : [];
  const progress = new Activity();
  return h('section', { class: `card stack finding ${open ? '' : 'settled'}`, 'aria-label': finding.title ?? finding.id },
    h('p', { class: 'eyebrow' }, [LABELS[finding.type] ?? finding.type, finding.severity && `${finding.severity} priority`]
      .filter(Boolean).join(' · ')),
    h('h2', {}, finding.title ?? finding.id),
    finding.explanation && prose(finding.explanation),
    finding.proposal && [h('h3', {}, 'What to do'), prose(finding.proposal)],
    open ? [progress.element, h('div', { class: 'shortcuts' },
      fix.length > 0 && button('Apply fix', act(progress, 'Applying the fix', async () => {
        await applyOnce(`finding ${finding.id}`, fix);
        await settle(finding.id, 'resolved');
      }), { class: 'primary' }),
      button('Resolve', act(progress, 'Saving', () => settle(finding.id, 'resolved'))),
      button('Dismiss', act(progress, 'Saving', () => settle(finding.id, 'dismissed')), { class: 'quiet' }))]
      : h('p', { class: 'muted' }, SETTLED[finding.status] ?? finding.status));
}

function drawFindings(audited) {
  show(byId('findings'), h('h2', { class: 'heading' }, 'Findings'),
    findings.length === 0 ? empty(audited ? 'The audit found no problems in your graph.' : 'No findings. Run the audit to look for problems in your graph.')
      : h('div', { class: 'stack' }, findings.map(findingCard)));
}

/** A conversation about the open findings. When the person authorises a change, it is offered as a button. */
function chat() {
  const talk = new Activity();
  const log = h('div', { class: 'log', role: 'log' });
  // What was typed and not yet sent stays after a reload, as in every other conversation.
  const box = keptAcrossReloads(h('textarea', { rows: 2, required: true }), personValue('audit-chat#draft'));
  // An offer is taken once: after it has been carried out, its button goes.
  const carriedOut = (at) => chatHistory.set(chatHistory.get().map((entry, index) => (index === at ? { ...entry, offer: null } : entry)));
  const draw = ({ role, content, offer }, at) => (role === 'user' ? h('p', { class: 'said' }, content)
    : h('div', { class: 'reply' }, prose(content), offer && h('div', { class: 'shortcuts' },
      button('Make these changes', act(talk, 'Applying the changes', async () => {
        await applyOnce(`offer ${at}`, offer.fix_actions);
        carriedOut(at);
        redraw();
        // The model names the findings that its changes settle; only those that this session holds can be.
        const held = offer.findings_to_resolve.filter((id) => findings.some((finding) => finding.id === id));
        for (const id of held) await settle(id, 'resolved');
      }), { class: 'primary' }))));
  const redraw = () => show(log, (chatHistory.get() ?? []).map(draw));
  const send = (event) => {
    event.preventDefault();
    const input = box.value.trim();
    if (!input) return;
    talk.run('Thinking it over with the model (two calls, about half a minute)', async () => {
      const history = chatHistory.get() ?? [];
      const reply = await call('POST', '/audit/chat/turn', {
        user_input: input, chat_history: history.map(({ role, content }) => ({ role, content })),
      });
      // Kept out of the conversation, with what was typed left in the box to send again.
      if (reply.outcome === 'unread') {
        throw new Error("An answer came, but the model's plan for it could not be read, so nothing was said or done. Send it again.");
      }
      if (!reply.response || reply.outcome === 'failed') {
        throw new Error('No answer came: the model call failed or was refused. Send it again.');
      }
      const offer = reply.ready_to_act && reply.fix_actions.length > 0 && reply;
      chatHistory.set([...history, { role: 'user', content: input }, { role: 'assistant', content: reply.response, offer }]);
      box.value = '';
      redraw();
    });
  };
  redraw();
  show(byId('chat'), h('h2', { class: 'heading' }, 'Talk it over'),
    h('p', { class: 'muted' }, 'Ask about a finding, or say what you want changed. Nothing changes until you confirm it.'),
    log, talk.element,
    h('form', { class: 'composer', onsubmit: send }, h('label', {}, 'Your message', box),
      h('div', { class: 'actions' }, h('button', { class: 'primary' }, 'Send'))));
}

startPage(async () => {
  await refresh();
  chat();
}, { needsModel: true });
