// Settings for what lives on this machine: the group that a member works in, with its admin's controls, and the
// person's own graph, which can be copied or deleted.

import { Activity, ask, askToDelete } from './activity.js';
import { forgetIdentity, graphName, identity, path, request, session } from './api.js';
import { button, counted, field, h, select, show } from './dom.js';

const card = (title, ...content) => h('section', { class: 'card stack' }, h('h2', {}, title), content);
const group = (address) => path`/org/group/${graphName()}` + address;

function rosterView(roster) {
  const removed = Object.entries(roster.removed_members ?? {});
  return [
    h('p', {}, `Admin: ${roster.admin_tag || 'unknown'}. `, counted(roster.contributors.length, 'member has', 'members have'),
      ' commitments in the group’s graph.'),
    h('ul', { 'aria-label': 'Members' }, roster.contributors.map((tag) => h('li', {}, tag))),
    removed.length > 0 && [h('h3', {}, 'Removed'), h('ul', { 'aria-label': 'Removed members' }, removed.map(([tag, entry]) =>
      h('li', {}, tag, entry.self_removed ? ' left' : ` was removed by ${entry.removed_by}`, entry.reason && `: ${entry.reason}`)))],
  ];
}

/**
 * The admin's controls, once the key has been checked. The key stays in this page's memory and nowhere else. A new
 * invite code is shown in `code`, which outlives the controls when a change to the roster draws them again.
 */
function adminControls(roster, adminKey, refresh, code) {
  const activity = new Activity();
  const others = roster.contributors.filter((tag) => tag !== roster.admin_tag).map((tag) => [tag, tag]);
  // A member who has joined is listed once they have a Leaf in the graph.
  const alone = others.length ? '' : 'Nobody but you has commitments in the group’s graph yet.';
  const act = (label, work) => () => activity.run(label, work);
  const remove = () => ask({
    title: 'Remove a member',
    fields: [field('Member', select('tag', others)), field('Reason', h('input', { name: 'reason' }), 'They see it when they next open the group.')],
    action: 'Remove',
    working: 'Removing',
    danger: true,
    async submit(values) {
      await request('POST', group(path`/members/${values.get('tag')}/remove`), { admin_key: adminKey, reason: values.get('reason') });
      await refresh();
    },
  });
  const reassign = () => ask({
    title: 'Rewrite a member’s tag',
    fields: [field('Tag now', select('old_tag', others)), field('New tag', h('input', { name: 'new_tag', required: true }))],
    action: 'Rewrite',
    async submit(values) {
      await request('POST', group('/reassign-tag'), { admin_key: adminKey, old_tag: values.get('old_tag'), new_tag: values.get('new_tag') });
      await refresh();
    },
  });
  const rotate = act('Making a new invite code', async () => {
    const { invite_code: invite } = await request('POST', group('/rotate-invite'), { admin_key: adminKey });
    show(code, h('p', {}, 'The new invite code: ', h('code', {}, invite)),
      h('p', { class: 'notice warning' }, 'Keep it now: it is not shown again. The old code no longer lets anyone join.'));
  });
  const shownName = roster.display_name ?? roster.group_name;
  const erase = () => ask({
    title: `Delete the group ${shownName}?`,
    fields: [h('p', {}, 'Its graph and records are archived on this machine, and nobody can open the group again.'),
      field('Type the group’s name to confirm', h('input', { name: 'confirm', autocomplete: 'off', required: true }))],
    action: 'Delete',
    working: 'Deleting',
    danger: true,
    async submit(values) {
      if (![shownName, roster.group_name].includes(values.get('confirm').trim())) throw new Error(`Type ${shownName} to delete the group.`);
      await request('DELETE', group(''), { admin_key: adminKey });
      location.assign('/');
    },
  });
  return [
    h('div', { class: 'shortcuts' },
      button('Remove a member', remove, { disabled: others.length === 0, title: alone }),
      button('Rewrite a tag', reassign, { disabled: others.length === 0, title: alone }),
      button('Make a new invite code', rotate),
      button('Delete the group', erase, { class: 'danger' })),
    // A disabled button shows no tooltip to a finger or a keyboard, so the reason is written out.
    alone && h('p', { class: 'muted' }, `${alone} Until someone has, there is nobody to remove or rename.`),
    activity.element,
  ];
}

/** Null when the member works in the machine's organisation graph rather than in a group that was joined. */
export async function groupCard() {
  if (!identity().active_db) return null;
  const roster = await request('GET', group('/roster')).catch((error) => {
    if (error.status === 404) return null;
    throw error;
  });
  if (!roster || roster.status === 'deleted') return null;
  const shown = h('div', { class: 'stack' }, rosterView(roster));
  const admin = h('div', { class: 'stack' });
  const code = h('div');
  let current = roster;
  let adminKey = null;
  const refresh = async () => {
    current = await request('GET', group('/roster'));
    show(shown, rosterView(current));
    if (adminKey) show(admin, adminControls(current, adminKey, refresh, code));
  };
  const unlock = h('form', { class: 'stack' },
    field('Admin key', h('input', { name: 'admin_key', type: 'password', autocomplete: 'off', required: true }),
      'The key that was shown once when the group was created. It is kept in this page only, until you leave it.'));
  const activity = new Activity();
  unlock.append(activity.element, h('div', { class: 'actions' }, h('button', {}, 'Unlock the admin’s controls')));
  unlock.addEventListener('submit', (event) => {
    event.preventDefault();
    const key = new FormData(unlock).get('admin_key');
    activity.run('Checking the key', async () => {
      await request('POST', group('/verify-admin'), { admin_key: key });
      adminKey = key;
      unlock.remove();
      show(admin, adminControls(current, adminKey, refresh, code));
    });
  });
  const leave = () => askToDelete('Leave this group?',
    'Your commitments stay in the group’s graph, but no rule is tested against them until you join again with the invite code.',
    async () => {
      await request('POST', group('/leave'), { contributor_tag: session().contributor_tag });
      await refresh();
    });
  return card(`Group ${roster.display_name ?? roster.group_name}`, shown,
    h('div', { class: 'shortcuts' }, button('Leave this group', leave, { class: 'danger' })), unlock, admin, code);
}

/** Copying and deleting the person's own graph. */
export function graphCard() {
  const done = h('p', { role: 'status' });
  const copy = () => ask({
    title: 'Copy this graph',
    fields: field('Name of the copy', h('input', { name: 'new_name', required: true }), 'It appears on the first page, to continue as.'),
    action: 'Copy',
    working: 'Copying',
    async submit(values) {
      // The service keeps the copy under the file that it names for this name, so that it is that identity's graph,
      // and lists it by the name as typed.
      const typed = values.get('new_name').trim();
      await request('POST', '/graph/duplicate', { source_name: identity().name || graphName(), new_name: typed });
      done.textContent = `Copied to ${typed}.`;
    },
  });
  // Named as the person typed it; the file's name may be a digest of it.
  const erase = () => askToDelete(`Delete the identity ${identity().name || graphName()}?`,
    'Its graph and every file kept beside it are deleted from this machine. This can’t be undone.', async () => {
      await request('DELETE', path`/identity/${identity().name || graphName()}`);
      forgetIdentity();
      location.assign('/');
    }, 'Deleting, once anything it is doing in another tab has been answered');
  return card('This identity', done, h('div', { class: 'shortcuts' },
    button('Copy this graph', copy), button('Delete this identity', erase, { class: 'danger' })));
}
