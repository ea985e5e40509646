import { Activity, ask, askToDelete, form } from './activity.js';
import { call, callInQuery, identity, isDemo, isOrganisation, keyStatus, openSession, rememberIdentity, request } from './api.js';
import { button, counted, field, h, prose, select, show } from './dom.js';
import { keyForm } from './key_form.js';
import { graphCard, groupCard } from './membership.js';
import { unratedBecause, verdictLabel } from './verdict.js';

const card = (title, ...content) => h('section', { class: 'card stack' }, h('h2', {}, title), content);

function connection(status) {
  if (!status.has_key) return 'No key is saved.';
  if (!status.provider) return 'The operator of this service provides the model.';
  const model = status.claude_model || status.openai_model || status.deepseek_model || status.provider;
  return `A key is saved for ${model}. Saving another replaces it and ends the conversations under way.`;
}

const nameForm = () => form({
  fields: field('Your name', h('input', { name: 'name', value: identity().name, required: true })),
  action: 'Save name',
  async submit(values) {
    const { name } = await request('POST', '/user/name', Object.fromEntries(values));
    rememberIdentity({ ...identity(), name });
    document.querySelector('.who').textContent = name;
    return 'Your name is saved.';
  },
});

async function downloadBackup() {
  const response = await call('GET', '/graph/backup');
  const download = /filename="?([^";]+)/.exec(response.headers.get('content-disposition'))?.[1] ?? 'backup.db';
  h('a', { href: URL.createObjectURL(await response.blob()), download }).click();
}

function deleteGraph() {
  const whose = isOrganisation() ? 'of every member of the organisation' : 'in your graph';
  askToDelete('Delete the whole graph?', `Every Branch, Leaf and verdict ${whose} is erased. This can't be undone.`, async () => {
    await call('DELETE', '/graph/data');
    await openSession();
    location.assign('/nodes');
  });
}

const CALIBRATION_NEED = {
  first_run: 'The verdicts have not been checked against known cases on this graph yet.',
  corrupt_state: 'The record of the last check could not be read, so it should be run again.',
  llm_mismatch: 'The model has changed since the last check, so it should be run again.',
};

const CATEGORIES = {
  perfect_self: 'A strict duty to yourself',
  perfect_other: 'A strict duty to others',
  imperfect_self: 'A wider duty to yourself',
  imperfect_other: 'A wider duty to others',
};

function calibrationStatus({ needed, reason, last_date: date, last_result: passed, grown_by: grown }) {
  if (needed) return CALIBRATION_NEED[reason];
  const outcome = passed ? 'every case came out as expected' : 'some cases did not come out as expected';
  return `Last checked on ${date}: ${outcome}.${grown > 0 ? ` The graph has grown by ${counted(grown, 'node', 'nodes')} since.` : ''}`;
}

const calibrationResults = ({ results }) => h('ul', { class: 'results' }, results.map((result) => h('li', {},
  h('strong', {}, `${CATEGORIES[result.category_id] ?? result.category_id}: `),
  result.error ? `could not be rated: ${unratedBecause(result.error)}`
    : `${verdictLabel(result.verdict, false)} at ${result.ie.toFixed(2)}, expected ${verdictLabel(result.expected, false)}`,
  result.pass ? ' ✓' : ' ✗')));

async function calibrationCard() {
  const activity = new Activity();
  const status = h('p', {}, calibrationStatus(await call('GET', '/calibration/status')));
  const results = h('div');
  const calibrate = () => activity.run('Rating four known maxims with the model; this takes about two minutes', async () => {
    const run = await call('POST', '/calibration/run', { cases: [] });
    show(results, calibrationResults(run));
    status.textContent = calibrationStatus(await call('GET', '/calibration/status'));
  });
  return card('Calibration',
    h('p', { class: 'muted' }, 'Checks that the verdicts of your model come out as they should on four maxims whose verdicts are known.'),
    status, activity.element, results, h('div', { class: 'shortcuts' }, button('Calibrate', calibrate)));
}

function clearLeaves(done) {
  // An organisation's graph is every member's: clearing it takes their Branches and Leaves too.
  const whose = isOrganisation() ? ' of every member of the organisation' : '';
  ask({
    title: 'Clear Branches and Leaves?',
    fields: h('p', {}, `Every Branch and Leaf${whose} is removed, so that you can build the graph afresh. The verdicts and their history stay.`),
    action: 'Clear',
    working: 'Clearing',
    danger: true,
    async submit() {
      const wiped = await callInQuery('/graph/wipe');
      done.textContent = `Removed ${counted(wiped.deleted_projects, 'Leaf', 'Leaves')} and ${counted(wiped.deleted_personalends, 'Branch', 'Branches')}.`;
    },
  });
}

const CONSENT = [['', 'Not decided'], ['true', 'Yes, ask now and then'], ['false', 'No, never ask']];

async function checkinForm() {
  const { checkin_opt_out: optOut, abandonment_consent: consent } = await call('POST', '/individual/checkin/preferences');
  return form({
    fields: [
      h('label', { class: 'check' }, h('input', { type: 'checkbox', name: 'monthly', checked: !optOut }),
        'Ask me once a month what I have finished'),
      // An answer once given can be changed, not taken back.
      field('Ask what I have let go of', select('consent', consent === null ? CONSENT : CONSENT.slice(1), String(consent ?? '')),
        'Every third check-in, and only with your yes.'),
    ],
    action: 'Save check-ins',
    async submit(values) {
      await call('POST', '/individual/checkin/opt-out', { opt_out: !values.has('monthly') });
      if (values.get('consent')) await call('POST', '/individual/checkin/consent', { consent: values.get('consent') === 'true' });
      return 'Saved.';
    },
  });
}

/** Whether the guide chat is kept; switching it off erases what was kept. */
async function recordingForm() {
  const { opt_out: optOut } = await call('GET', '/chat/history/preferences');
  const activity = new Activity();
  const box = h('input', { type: 'checkbox', name: 'record', checked: !optOut });
  const save = (record) => call('POST', '/chat/history/opt-out', { opt_out: !record });
  box.addEventListener('change', () => {
    if (box.checked) {
      return activity.run('Switching keeping back on', async () => {
        try {
          await save(true);
        } catch (error) {
          box.checked = false;
          throw new Error(`Your conversations are still not kept: ${error.message}`);
        }
      });
    }
    box.checked = true;
    return askToDelete('Stop keeping your Nerova conversations?',
      'Every conversation kept so far is deleted, starred ones too, and none is kept from now on. This can\'t be undone.',
      async () => {
        await save(false);
        box.checked = false;
      });
  });
  return [h('label', { class: 'check' }, box, 'Keep my Nerova conversations, to resume and look back on'), activity.element];
}

/** What a mediator would read about this member before a mediation, and the page where one is held. */
function mediationCard() {
  const activity = new Activity();
  const brief = h('div');
  const write = () => activity.run('Writing your party brief from your graph (about 20 seconds)', async () => {
    const { brief: text, refusal } = await call('POST', '/mediate/party-brief');
    // An empty brief is a model call that failed or was refused; one that nobody pays for gives its reason.
    if (!text.trim()) throw new Error(refusal ?? 'No party brief was written: the model call failed or was refused.');
    show(brief, prose(text));
  });
  return card('Mediation',
    h('p', { class: 'muted' }, 'A mediation settles a conflict between two members with a neutral mediator, which reads a brief of each party written from their graph.'),
    activity.element, brief,
    h('div', { class: 'shortcuts' }, button('Write my party brief', write), h('a', { href: '/mediate' }, 'Open the mediation page')));
}

/** Whether the first page offers the demo: only where a key pays for it, so the link is shown only then. */
async function demoOffered() {
  return (await request('GET', '/config').catch(() => ({}))).demo_available === true;
}

export async function settingsTab(section) {
  const backup = new Activity();
  const cleared = h('p', { role: 'status' });
  section.append(h('div', { class: 'stack' },
    isDemo() ? card('Model', h('p', {}, 'A demo has no key of its own: on a machine of one person the newest key saved there pays, ' +
      'elsewhere the service’s allowance for demos.'))
      : card('Model', h('p', {}, connection(await keyStatus())), keyForm(() => location.reload())),
    card('You', !isOrganisation() && !isDemo() && nameForm(), h('p', {}, h('a', { href: '/' }, 'Change track or member'),
      await demoOffered() && [' · ', h('a', { href: '/#demo' }, 'Try the demo')])),
    isOrganisation() && await groupCard(),
    !isOrganisation() && !isDemo() && graphCard(),
    !isOrganisation() && await calibrationCard(),
    !isOrganisation() && card('Check-ins', await checkinForm()),
    card('Nerova', await recordingForm()),
    isOrganisation() && mediationCard(),
    card('Your data',
      h('p', { class: 'muted' }, 'A backup is the graph alone: the conversations, context, ledger and key kept beside it stay on this machine.'),
      backup.element, cleared, h('div', { class: 'shortcuts' },
      button('Download a backup', () => backup.run('Preparing the backup', downloadBackup)),
      button('Clear Branches and Leaves', () => clearLeaves(cleared), { class: 'danger' }),
      button('Delete the graph', deleteGraph, { class: 'danger' })))));
}
