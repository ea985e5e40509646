// Past conversations, as a panel lists them: each to star, read again and carry on.

import { call, callInQuery } from './api.js';
import { button, h, prose, show } from './dom.js';

const when = (archivedAt) => archivedAt.replace('T', ' ').slice(0, 16);

/**
 * One archive of the folder under `base` ("/reflect/history"). `person` is the role of the person's messages; reading
 * one shows it in `reading`, while `activity` says what is awaited. `actions` are the buttons after `read`.
 */
export function archiveItem(archive, { base, person, activity, reading, read = 'Read', actions = [] }) {
  const star = button(archive.favourite ? '★' : '☆', () => activity.run('Saving', async () => {
    const { favourite } = await callInQuery(`${base}/favourite`, { filename: archive.filename });
    star.textContent = favourite ? '★' : '☆';
    star.ariaPressed = String(favourite);
  }), { class: 'quiet', 'aria-label': 'Favourite', 'aria-pressed': String(archive.favourite) });
  return h('li', { class: 'inline' },
    h('div', {}, h('strong', {}, archive.title || archive.opening_line || 'Untitled'),
      h('small', {}, [when(archive.archived_at), `${archive.turn_count} messages`].filter(Boolean).join(' · '))),
    h('div', { class: 'actions' }, star,
      button(read, () => activity.run('Opening', async () => {
        const { history = [] } = await call('GET', `${base}/view`, { filename: archive.filename });
        show(reading, h('h3', {}, archive.title || 'A past conversation'),
          history.map(({ role, content }) => (role === person ? h('p', { class: 'said' }, content) : prose(content))));
      })),
      actions));
}
