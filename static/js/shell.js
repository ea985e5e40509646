// What every page but the first has around it: a session, the navigation and a warning when there is no key.

import { failure } from './activity.js';
import { GroupDeleted, identity, isDemo, isOrganisation, keyStatus, path, request, resumeSession, session } from './api.js';
import { h } from './dom.js';

/** The site's navigation, for a page that shows it without a session of its own. */
export function header() {
  const places = [
    ['Build', '/app#build'], ['Explorer', '/app#explorer'], ['Test', '/app#test'], ['Decide', '/app#decide'],
    ['My Graph', '/nodes'], ['Tree', '/tree'], ['Health', '/app#health'], ['Audit', '/audit'],
    ['Collective', '/collective-login'],
    ...(isOrganisation() ? [['Coverage', '/org-matrix'], ['Commitments', '/org-commitments'], ['Deliberate', '/app#deliberate']] : []),
    ['Nerova', '/app#nerova'], ['Settings', '/app#settings'],
  ];
  return h('header', { class: 'masthead' },
    h('a', { class: 'brand', href: '/app' }, h('img', { src: '/static/icon.svg', alt: '' }), 'Orrivane'),
    h('nav', { 'aria-label': 'Pages' }, places.map(([name, href]) => h('a', { href }, name))),
    h('span', { class: 'who' }, identity().name));
}

/**
 * The first stop of the keyboard, shown only when it has the focus: it moves the focus past the navigation to the
 * page itself. It does not follow its address, which on the app would be taken for a tab.
 */
export function skipLink(main) {
  main.tabIndex = -1;
  main.id ||= 'content';
  return h('a', { class: 'skip', href: `#${main.id}`, onclick: (event) => {
    event.preventDefault();
    main.focus();
  } }, 'Skip to content');
}

export function markCurrent(address) {
  for (const link of document.querySelectorAll('nav a')) {
    link.ariaCurrent = link.getAttribute('href') === address ? 'page' : null;
  }
}

const missingKey = () =>
  h('p', { class: 'notice warning missing-key' }, 'No model is connected, so nothing can be discussed or tested yet. ',
    h('a', { href: '/app#settings' }, 'Add a provider key in Settings'), '.');

/** While a deliberation's cutoff has passed unrevealed, nobody on the organisation's graph can change it. */
async function gateBanner() {
  const { locked } = await request('GET', path`/org/gate-state?session_id=${session().session_id}`);
  return locked ? h('p', { class: 'notice warning', role: 'status' }, 'Graph is locked pending assessment reveal. ',
    h('a', { href: '/app#deliberate' }, 'Assess an option'), ' to open it again.') : null;
}

/** How long the session may take to answer before the page says why it waits. */
const PATIENT_MS = 1500;

/** The session, resumed. A step of the session that waits on the model holds it until its answer, and the page says so. */
async function resumedSaying(main) {
  const waiting = h('p', { class: 'working', role: 'status' }, 'Opening your session: it is still busy with what you ' +
    'sent before, such as a rating or a reply from the model, which can take a minute or two…');
  // A page still busy keeps its changes from a screen reader until it is done, and this one is to be heard.
  const told = setTimeout(() => {
    main.removeAttribute('aria-busy');
    main.prepend(waiting);
  }, PATIENT_MS);
  try {
    await resumeSession();
  } finally {
    clearTimeout(told);
    waiting.remove();
    main.setAttribute('aria-busy', 'true');
  }
}

/**
 * Sends a stranger to the first page; for anyone else, runs `render` in a live session. A page that the browser brings
 * back from its history is as it was left: it is read afresh when it only shows the graph, which may have changed
 * meanwhile, and when its identity has gone.
 */
export async function startPage(render, { needsModel = false, showsGraph = false } = {}) {
  addEventListener('pageshow', (event) => event.persisted && (showsGraph || !identity()) && location.reload());
  if (!identity()) return location.replace('/');
  const main = document.querySelector('main');
  // Until the page has drawn what it reads first, its controls may not do what they say yet.
  main.setAttribute('aria-busy', 'true');
  try {
    await resumedSaying(main);
    // A demo is paid for by the machine's newest key, whoever's it is.
    if (needsModel && !isDemo() && !(await keyStatus()).has_key) main.prepend(missingKey());
    document.body.prepend(skipLink(main), header());
    const locked = isOrganisation() && (await gateBanner());
    if (locked) main.prepend(locked);
    markCurrent(location.pathname);
    await render(main);
  } catch (error) {
    main.append(failure(error));
    if (error instanceof GroupDeleted) {
      main.append(h('p', {}, h('a', { href: '/' }, 'Go to the first page'), ' to take part in another group or continue as yourself.'));
    }
  } finally {
    main.removeAttribute('aria-busy');
  }
}

const forOrganisationsOnly = () => h('p', { class: 'empty' }, 'This page is for organisations. ',
  h('a', { href: '/' }, 'Continue as a member'), ' to see it.');

/** The same for a page that only an organisation has. */
export const startOrganisationPage = (render, options) =>
  startPage((main) => (isOrganisation() ? render(main) : main.append(forOrganisationsOnly())), options);
