import { Activity } from './activity.js';
import { asIdentity, identity, keyStatus, openSession, path, rememberIdentity, request, session } from './api.js';
import { demoPanel } from './demo.js';
import { byId } from './dom.js';
import { keyForm } from './key_form.js';

const who = byId('who');
const { mode, person, tag, authority, group, code } = who.elements;
const newGroup = byId('new-group');
const activity = new Activity();
let savedName = null;
let savedKey = null;  // The key of `savedName`, as the service gave it.
let unreadable = null;  // Why the graph that keeps the person's name can't be read, when it can't.
let kept = [];  // The personal graphs that this machine keeps, `graph` and `name`, each offered once to continue as.

const graphOf = (name) => `~/.qrv-kg/${name}.db`;

function showTrack() {
  for (const track of ['individual', 'organization']) byId(track).hidden = byId(track).disabled = track !== mode.value;
  newGroup.hidden = mode.value !== 'organization';
}

/**
 * Joins the group named, when one is: its graph is then the session's. The group that this browser knew for the member
 * is opened again as it was, with no invite code asked for.
 */
async function groupGraph(member) {
  const name = group.value.trim();
  if (!name) return {};
  const known = identity();
  if (known?.group === name && known.contributor_tag === member && known.active_db) {
    return { active_db: known.active_db, group: name };
  }
  const joined = await request('POST', path`/org/group/${name}/join`, { contributor_tag: member, invite_code: code.value });
  return { active_db: graphOf(joined.group_name), group: name };
}

async function introduce(graph, typed = graph) {
  const member = mode.value === 'organization';
  const name = typed ?? (member ? tag : person).value.trim();
  if (!name) throw new Error(member ? 'Give a member tag.' : 'Give your name.');
  const keptAsTyped = !member && !graph && kept.find((known) => known.name === name);
  if (keptAsTyped) return introduce(keptAsTyped.graph, keptAsTyped.name);
  if (!member && !graph && unreadable) throw unreadable;
  // A name typed goes as typed: the service names its graph.
  const joined = member ? await groupGraph(name) : { active_db: graph ? graphOf(graph) : '' };
  await asIdentity(async () => {
    rememberIdentity({
      orrivane_mode: mode.value,
      contributor_tag: member ? name : '',
      is_public_authority: member && authority.checked,
      name,
      ...joined,
    });
    await openSession();
    if (member || graph) return;
    // The service names the graph of a name by its key: a name of the same key as one kept here is that person's, who
    // goes on as the name that they kept.
    const same = kept.find((known) => known.key === session().person_key);
    if (same) rememberIdentity({ ...identity(), name: same.name });
    // Another spelling of the saved name is the same person's, whose name stays as they kept it.
    if (session().person_key !== savedKey) await request('POST', savedName ? '/user/name' : '/user/setup', { name });
  });

  // The service counts a graph's first session as its first visit, so a newcomer who leaves the key step meanwhile is
  // still owed the walk when they come back in this browser.
  const walkOwed = `orrivane.walk_owed.${identity().active_db}`;
  if (session().first_login) localStorage.setItem(walkOwed, 'true');
  const next = localStorage.getItem(walkOwed) ? '/app#walk' : '/app';
  const onward = () => {
    localStorage.removeItem(walkOwed);
    location.assign(next);
  };
  if ((await keyStatus()).has_key) return onward();
  byId('key-form').append(keyForm(onward));
  Object.assign(byId('key').querySelector('a'), { href: next, onclick: () => localStorage.removeItem(walkOwed) });
  who.hidden = true;
  // The creator of a group keeps its admin key on show; nobody else is offered a group to create at this step.
  newGroup.hidden = byId('admin-key').hidden;
  byId('key').hidden = false;
  byId('key').querySelector('input').focus();
}

/** One button for each personal graph that this machine keeps. */
async function offerGraphs() {
  const { graphs, names, keys } = await request('GET', '/personal-graphs');
  kept = graphs.map((graph, at) => ({ graph, name: names?.[at] ?? graph, key: keys?.[at] }));
  const buttons = kept.map(({ graph, name }) => {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = `Continue as ${name}`;
    button.addEventListener('click', () => activity.run(`Opening the graph of ${name}`, () => introduce(graph, name)));
    return button;
  });
  byId('continue-as').replaceChildren(...buttons);
  byId('continue-as').hidden = !buttons.length;
}

async function suggestGroups() {
  const { groups } = await request('GET', '/session/groups');
  // The name as typed: the service cleans it into the file's name when it is joined.
  byId('groups').replaceChildren(...groups.map(({ group, name }) =>
    Object.assign(document.createElement('option'), { value: name || group })));
}

async function createGroup() {
  const values = Object.fromEntries(new FormData(newGroup));
  const created = await request('POST', '/org/group/create', values);
  byId('created-group').textContent = created.display_name;
  byId('key-shown').textContent = created.admin_key;
  byId('admin-key').hidden = false;
  group.value = created.display_name;
  tag.value = values.creator_tag.trim();
  code.value = values.invite_code.trim();
}

who.addEventListener('change', showTrack);
who.addEventListener('submit', (event) => {
  event.preventDefault();
  // Once the group's graph is ready for it, a member's briefing opens with a question that the model writes.
  const opening = mode.value === 'organization'
    ? 'Opening the group\'s graph; the model may write the first question of your briefing (about 20 seconds)'
    : 'Opening your graph';
  activity.run(opening, () => introduce());
});
newGroup.addEventListener('submit', (event) => {
  event.preventDefault();
  activity.run('Creating the group', createGroup);
});
who.after(activity.element);

const demo = byId('demo');
const demoActivity = new Activity();
demo.append(demoActivity.element);
demo.addEventListener('toggle', () => {
  if (!demo.open || byId('demo-panel').childElementCount) return;
  demoActivity.run('Loading the demo', async () => byId('demo-panel').append(await demoPanel()));
});
if (location.hash === '#demo') demo.open = true;

/**
 * The demo is offered only where its graphs were made and a key pays for it; elsewhere each of its buttons would be
 * refused, so the page says why.
 */
async function offerDemo() {
  const { single_user_mode: alone, demo_available: available, demo_seeded: seeded } = await request('GET', '/config');
  byId('demo').hidden = !available;
  byId('no-demo').hidden = available;
  if (!seeded) {
    byId('no-demo').textContent = 'The demo is not offered here: the graphs of Robin Hood and the Merry Men that it '
      + 'runs on were not made on this machine. Starting the service with make serve makes them.';
  } else {
    byId('no-demo').textContent = alone
      ? 'The demo is not offered yet: on this machine it runs on a key saved here, and none is saved. Give your name and connect a model, and it is offered here.'
      : 'The demo is not offered here: it runs on the service’s own key, and none is set up.';
  }
}

/**
 * Whether the person has named themselves yet; nothing when the graph that keeps the name can't be read. That is no
 * first launch, and the rest of the page, which doesn't need that graph, is still offered.
 */
async function setupStatus() {
  try {
    return await request('GET', '/user/setup-status');
  } catch (error) {
    if (!error.status) throw error;
    unreadable = Object.assign(new Error('The graph that keeps your name could not be opened, so a new name can\'t be ' +
      'saved here. It is left as it was: reload this page once it can be read. Meanwhile you can continue as an ' +
      'identity below, take part in a group or try the demo.'), { reasons: [error.message] });
    return { needs_setup: false, name: '' };
  }
}

activity.run('Starting', async () => {
  const status = await setupStatus();
  savedName = status.needs_setup || unreadable ? null : status.name;
  savedKey = savedName === null ? null : status.key;
  // The identity that this browser knew, whole: its name, its track, its tag and its group.
  const known = identity()?.demo ? null : identity();
  person.value = (known?.orrivane_mode !== 'organization' && known?.name) || status.name;
  mode.value = known?.orrivane_mode ?? 'individual';
  tag.value = known?.contributor_tag ?? '';
  group.value = known?.group ?? '';
  authority.checked = known?.is_public_authority ?? false;
  showTrack();
  who.hidden = false;
  await Promise.all([offerGraphs(), suggestGroups(), offerDemo()]);
  if (unreadable) throw unreadable;
});
