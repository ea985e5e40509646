// The one client of the service. The browser remembers who the person is; each of its tabs has a session of its own.

const stored = (storage, key) => ({
  get: () => JSON.parse(storage.getItem(`orrivane.${key}`)),
  set: (value) => storage.setItem(`orrivane.${key}`, JSON.stringify(value)),
});

const lastIdentity = stored(localStorage, 'identity');
const ownIdentity = stored(sessionStorage, 'identity');
const openedSession = stored(sessionStorage, 'session');
// When each owner's key was last saved in this browser: a session takes its owner's key once, when it opens.
const keysSaved = stored(localStorage, 'keys_saved');

class ApiError extends Error {
  /** `outcome`, beside the detail of a request whose model call gave nothing: "failed", "unread" or "refused". */
  constructor(status, { detail, outcome } = {}) {
    super(typeof detail === 'string' ? detail : detail?.message ?? `The request failed with status ${status}.`);
    this.status = status;
    this.reasons = detail?.errors;
    this.outcome = outcome;
  }
}

export class SessionExpired extends Error {
  constructor() {
    super('Your session had expired, so a new one is open and this conversation starts afresh. Your graph is unchanged.');
  }
}

/** A template tag that percent-encodes the values in an address. */
export const path = (parts, ...values) => String.raw(parts, ...values.map(encodeURIComponent));

/** A request that needs no session. Gives the JSON reply, or the response itself for a file. A form goes as it is. */
export async function request(method, address, body) {
  const asJson = body && !(body instanceof FormData);
  const content = body && (asJson ? { headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) } : { body });
  const response = await fetch(address, { method, ...content }).catch(() => {
    throw new Error('The service did not answer. Check that it is still running, then try again.');
  });
  if (!response.ok) throw new ApiError(response.status, (await response.json().catch(() => null)) ?? {});
  return response.headers.get('content-type').includes('json') ? response.json() : response;
}

/** `orrivane_mode`, `contributor_tag`, `is_public_authority` and `name`; null before the first launch. */
export const identity = () => ownIdentity.get() ?? lastIdentity.get();
export const session = openedSession.get;
/**
 * Who works on this tab, as the first page introduced them, by the key that the service gave for their name: what a
 * page keeps of what one person typed, chose or opened is kept under it, found again under any spelling of the name,
 * and never shown to the next one. Until the service has answered, the name as typed stands in. Empty for nobody
 * introduced.
 */
export const tabPerson = () => {
  const who = identity();
  if (!who) return '';
  // A demo's character is nobody who has a name of their own here.
  if (who.demo) return JSON.stringify([who.orrivane_mode, who.contributor_tag || who.name || '', 'demo']);
  const named = who.person_key || who.contributor_tag || who.name;
  return JSON.stringify([who.orrivane_mode, named || who.active_db || '']);
};
export const isOrganisation = () => (session() ?? identity())?.orrivane_mode === 'organization';

/**
 * Whether `person`, kept by `tabPerson` in a browser's lasting storage, is who works on this tab: also when it was kept
 * under the name as typed, before people were kept by the service's key of their name.
 */
export function isTabPerson(person) {
  if (!person || !tabPerson()) return false;
  if (person === tabPerson()) return true;
  const who = identity();
  const [mode, named, ...rest] = JSON.parse(person);
  return !who.demo && rest.length === 0 && mode === who.orrivane_mode && named === (who.contributor_tag || who.name);
}

/** A value that lasts as long as the session does. */
export function sessionValue(key) {
  const value = stored(sessionStorage, key);
  return {
    get: () => (value.get()?.id === session().session_id ? value.get().held : null),
    set: (held) => value.set({ id: session().session_id, held }),
  };
}

/** A value that lasts as long as this tab does, whatever session it opens. */
export const tabValue = (key) => stored(sessionStorage, key);

/**
 * A value of the person who works on this tab, such as a draft: it lasts across their sessions, whenever they come back
 * through the first page under any spelling of their name, and the next person finds none of it.
 */
export const personValue = (key) => ({
  get: () => (tabPerson() ? tabValue(`${key}#${tabPerson()}`).get() : null),
  set: (held) => tabPerson() && tabValue(`${key}#${tabPerson()}`).set(held),
});

/**
 * `control`, whose value `store` also holds from each change until the next, whether typed, chosen or set by the page
 * (emptied once it was sent): so what was typed is in it again when the page is loaded again. Gives `control`.
 */
export function keptAcrossReloads(control, store) {
  const { get, set } = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(control), 'value');
  Object.defineProperty(control, 'value', {
    configurable: true,
    get() { return get.call(this); },
    set(value) {
      set.call(this, value);
      store.set(get.call(this));
    },
  });
  const before = store.get();
  if (typeof before === 'string') set.call(control, before);
  for (const event of ['input', 'change']) control.addEventListener(event, () => store.set(get.call(control)));
  return control;
}

export function rememberIdentity(who) {
  lastIdentity.set(who);
  ownIdentity.set(who);
}

/**
 * Runs `step`, which remembers an identity and opens its session. Where that is refused, the identity that this browser
 * and this tab remembered before is theirs still, so that no page opens the refused one.
 */
export async function asIdentity(step) {
  const before = [[localStorage, localStorage.getItem('orrivane.identity')], [sessionStorage, sessionStorage.getItem('orrivane.identity')]];
  try {
    return await step();
  } catch (error) {
    for (const [storage, kept] of before) {
      if (kept === null) storage.removeItem('orrivane.identity');
      else storage.setItem('orrivane.identity', kept);
    }
    throw error;
  }
}

/** Forgets the identity of this tab, whose graph is gone, so that no page opens it again as a new one. */
export function forgetIdentity() {
  const gone = (session() ?? identity()).active_db;
  if (lastIdentity.get()?.active_db === gone) localStorage.removeItem('orrivane.identity');
  sessionStorage.removeItem('orrivane.identity');
  sessionStorage.removeItem('orrivane.session');
}

export async function openSession() {
  const { name, demo, ...who } = identity();
  ownIdentity.set(identity());
  if (!demo) {
    // The name as typed goes along, for the listing of identities to show it so.
    const opened = { ...await request('POST', '/session/create', { ...who, name: name ?? '' }), opened_at: Date.now() };
    // The service names a person's graph from their name: the graph that it opened is this identity's from now on. A
    // member's is the group's that the page sent, or the organisation's when none was.
    if (who.orrivane_mode !== 'organization' && opened.active_db !== who.active_db) {
      rememberIdentity({ ...identity(), active_db: opened.active_db });
    }
    // What the pages keep of this person is kept under the key that the service gave for the name.
    if (opened.person_key !== identity().person_key) rememberIdentity({ ...identity(), person_key: opened.person_key });
    openedSession.set(opened);
    // Only a session that opened with no key of its owner's waits for one; another is not given up for a new key.
    const { has_key: keyed, model_attempts: attempts } = await keyStatus().catch(() => ({ has_key: true }));
    return openedSession.set({ ...opened, keyless: !keyed, model_attempts: attempts });
  }
  const payload = await request('POST', '/demo/session');
  openedSession.set(payload);
  demoDecision.set({ situation: payload.demo_situation, options: payload.demo_options });
}

/** A demo session on a copy of Robin Hood's graph, in this tab only: the person's own identity stays as it was. */
export function enterDemo(payload) {
  ownIdentity.set({
    orrivane_mode: 'individual', contributor_tag: payload.contributor_tag, is_public_authority: false, name: payload.demo_character, demo: true,
  });
  openedSession.set(payload);
  demoDecision.set({ situation: payload.demo_situation, options: payload.demo_options });
}

/** The decision that a demo session starts with, `situation` and `options`, for Decide to fill in. */
export const demoDecision = sessionValue('demo_decision');

export const isDemo = () => Boolean(identity()?.demo);

export const fileStem = (graph) => graph.split('/').pop().replace(/\.[^.]*$/, '');

const isExpiry = (error) => error.status === 404 && /^Session .*not found/i.test(error.message);

/** Whether a person's graph is still on this machine: deleting it in another tab also ended this tab's session. */
async function personalGraphKept() {
  const { active_db: graph, orrivane_mode: mode, demo } = identity();
  if (demo || mode === 'organization' || !graph) return true;
  const { graphs } = await request('GET', '/personal-graphs');
  return graphs.includes(fileStem(graph));
}

let reopening = null;

/**
 * A new session in place of one that ended, one for all the requests that find it ended while it opens. A graph
 * deleted meanwhile is not made again, empty: the tab forgets it.
 */
function reopenSession() {
  reopening ??= (async () => {
    if (await personalGraphKept()) return openSession();
    forgetIdentity();
    location.replace('/');
    throw new Error('This identity was deleted, so its graph is not opened again.');
  })().finally(() => { reopening = null; });
  return reopening;
}

/** A group that its admin deleted is forgotten by the tab, which tells the member so; its graph is not opened again. */
export class GroupDeleted extends Error {
  constructor() {
    super('This group was deleted by its admin, so its graph can no longer be opened.');
  }
}

/** Makes sure that this tab has a live session, and one with a key where another tab saved the first since it opened. */
export async function resumeSession() {
  const keyCame = () => session().keyless && (keysSaved.get()?.[keyOwner()] ?? 0) > session().opened_at;
  const resumed = !session() || (!isDemo() && keyCame()) ? openSession()
    : request('GET', path`/session/${session().session_id}/state`).catch((error) => {
      if (error.status !== 404) throw error;
      return reopenSession();
    });
  await resumed.catch((error) => {
    if (error.status !== 410) throw error;
    forgetIdentity();
    throw new GroupDeleted();
  });
}

/** A step of a conversation. It means nothing in another session, so an expiry opens one and throws SessionExpired. */
export async function converse(method, address, values = {}) {
  const all = { session_id: session().session_id, ...values };
  const inQuery = method === 'GET' || method === 'DELETE';
  try {
    return await (inQuery ? request(method, `${address}?${new URLSearchParams(all)}`) : request(method, address, all));
  } catch (error) {
    if (!isExpiry(error)) throw error;
    await reopenSession();
    throw new SessionExpired();
  }
}

/**
 * Sends what `send` sends in this tab's session, and sends it again in a new one if that has expired: `send` reads the
 * session when it is called, so a route that takes the session in its address gets the new one's.
 */
export const inSession = (send) =>
  send().catch(async (error) => {
    if (!isExpiry(error)) throw error;
    await reopenSession();
    return send();
  });

/** A form with files, in the session. */
export const upload = (address, form) =>
  inSession(() => {
    form.set('session_id', session().session_id);
    return request('POST', address, form);
  });

/** A request in the session, sent again in a new one if that has expired. */
export const call = (method, address, values) =>
  converse(method, address, values).catch((error) => {
    if (!(error instanceof SessionExpired)) throw error;
    return converse(method, address, values);
  });

/** The name of the session's graph: its file's name without the extension. */
export const graphName = () => fileStem(session().active_db);

/** The name whose provider key pays: the member's tag, else the person's name as typed, which the service reads. */
export const keyOwner = () => (isOrganisation() ? session().contributor_tag : (!isDemo() && identity()?.name) || graphName());

export const keyStatus = () => request('GET', path`/user/apikey/status?owner=${keyOwner()}`);

/** Notes that a key was saved for this tab's owner, so that this browser's other tabs open sessions that take it. */
export const keySaved = () => keysSaved.set({ ...keysSaved.get(), [keyOwner()]: Date.now() });

/** A POST to a route that takes the session, and any other values, in its address rather than in a body. */
export const callInQuery = (address, values = {}) =>
  inSession(() => request('POST', `${address}?${new URLSearchParams({ session_id: session().session_id, ...values })}`));
