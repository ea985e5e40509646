import { Activity } from './activity.js';
import { identity, keyStatus, openSession, rememberIdentity, request, session } from './api.js';
import { byId } from './dom.js';
import { keyForm } from './key_form.js';

const who = byId('who');
const { mode, person, tag, authority } = who.elements;
const activity = new Activity();
let savedName = null;

function showTrack() {
  for (const track of ['individual', 'organization']) byId(track).hidden = byId(track).disabled = track !== mode.value;
}

async function introduce() {
  const member = mode.value === 'organization';
  const name = (member ? tag : person).value.trim();
  if (!name) throw new Error(member ? 'Give a member tag.' : 'Give your name.');
  rememberIdentity({
    orrivane_mode: mode.value,
    contributor_tag: member ? name : '',
    is_public_authority: member && authority.checked,
    name,
  });
  if (!member && name !== savedName) await request('POST', savedName ? '/user/name' : '/user/setup', { name });
  await openSession();

  const next = session().first_login ? '/app#walk' : '/app';
  if ((await keyStatus()).has_key) return location.assign(next);
  byId('key-form').append(keyForm(() => location.assign(next)));
  byId('key').querySelector('a').href = next;
  who.hidden = true;
  byId('key').hidden = false;
  byId('key').querySelector('input').focus();
}

who.addEventListener('change', showTrack);
who.addEventListener('submit', (event) => {
  event.preventDefault();
  activity.run('Opening your graph', introduce);
});
who.after(activity.element);

activity.run('Starting', async () => {
  const status = await request('GET', '/user/setup-status');
  savedName = status.needs_setup ? null : status.name;
  person.value = status.name;
  mode.value = identity()?.orrivane_mode ?? 'individual';
  tag.value = identity()?.contributor_tag ?? '';
  authority.checked = identity()?.is_public_authority ?? false;
  showTrack();
  who.hidden = false;
});
