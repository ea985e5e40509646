import { Activity } from './activity.js';
import { SessionExpired, call, converse, personValue, sessionValue } from './api.js';
import { button, h, prose, show } from './dom.js';

/**
 * A transcript and the box under it, kept across reloads for as long as the session lasts.
 *
 * `address` takes each turn. `render(reply)` draws a reply, `shortcuts(reply)` gives the [label, input] pairs offered
 * after it (an input that is a function is called instead of sent), and `isOver(reply)` says when the box gives way to
 * `starter`; the last two also get undefined, before any reply. When `failed(reply)`, what was typed stays in the box, and
 * `failure(reply)` draws the reply in the reply's place: by default the one sentence that every page gives for it. What is
 * in the box is kept across reloads until it is sent with an answer or cleared.
 * `opened(reply)` gives the entries that a restart shows: by default the reply alone. `carried(entries)` gives what
 * else a turn sends beside its input, from the entries shown before it: by default nothing. `working(input)` says what a
 * turn waits for: by default "Thinking". `failed` and `failure` are also given the input that the reply answers, if any. When `outlivesSession`, the service takes the conversation up in the session
 * that replaces one that expired, so a turn is sent again there rather than the conversation started afresh.
 */
/**
 * Whether a turn of Think, Org Reflect or the Explorer got nothing from the model that it could use, and so kept
 * nothing: no reply, a reply that could not be read, or a call that nobody pays for, whose reason the reply gives.
 */
const UNANSWERED = ['No reply came from the model', 'The model replied, but', 'No API key on file',
  'This demo runs on a key', 'The demo has reached its daily limit', 'This demo session has reached its limit'];
export const unanswered = (reply) => UNANSWERED.some((start) => reply.response.startsWith(start));

/** What every page says when the model gave nothing that a turn could use. */
export const NO_REPLY =
  'No reply came from the model just now, so your message was not kept. Send it again, or check your key in Settings.';

/** What every page says when the model's reply came but could not be read. */
export const UNREAD_REPLY =
  'The model replied, but its reply could not be read, so your message was not kept. Send it again.';

/**
 * A turn that the model left unanswered, in one sentence: the service's own where it says why nobody pays for the call,
 * or what an Explorer's turn kept, and `NO_REPLY` for every other, which would otherwise ask the person to restate
 * what they wrote.
 */
export function toldFailure(reply) {
  const told = { refused: reply.response, unread: UNREAD_REPLY }[reply.outcome]
    ?? (unanswered(reply) ? reply.response : NO_REPLY);
  return h('p', { class: 'notice failure' }, told);
}

export class Conversation {
  #log = h('div', { class: 'log', role: 'log' });
  #activity = new Activity();
  #shortcuts = h('div', { class: 'shortcuts' });
  #box = h('textarea', { rows: 2, required: true });
  #composer;
  #options;
  #saved;
  #draft;
  #entries;

  constructor(options) {
    this.#options = {
      render: (reply) => prose(reply.response), shortcuts: () => [], isOver: () => false, failed: () => false, failure: toldFailure,
      opened: (reply) => [{ reply }], carried: () => ({}), working: () => 'Thinking', outlivesSession: false, ...options,
    };
    this.#saved = sessionValue(options.address);
    this.#draft = personValue(`${options.address}#draft`);
    this.#box.value = this.#draft.get() ?? '';
    this.#box.addEventListener('input', () => this.#draft.set(this.#box.value));
    this.#composer = h('form', { class: 'composer' }, h('label', {}, options.label, this.#box),
      h('div', { class: 'actions' }, this.#shortcuts, h('button', { class: 'primary' }, 'Send')));
    this.#composer.addEventListener('submit', (event) => {
      event.preventDefault();
      if (this.#box.value.trim()) this.#send(this.#box.value, { typed: true });
    });
    this.#box.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter' || event.shiftKey || event.isComposing) return;
      event.preventDefault();
      this.#composer.requestSubmit();
    });
    this.element = h('div', {}, this.#log, this.#activity.element, this.#composer, options.starter);
    this.#replace(this.#saved.get() ?? []);
  }

  /** Starts afresh with the reply that `open` gives, if any, while `label` says what is awaited. */
  restart(open, label = 'Starting') {
    return this.#activity.run(label, async () => {
      const reply = await open();
      this.#replace(reply ? this.#options.opened(reply) : []);
      this.#box.focus();
    });
  }

  /** The latest reply, if any. */
  last() {
    return this.#entries.findLast((entry) => entry.reply)?.reply;
  }

  /** Adds the reply of a step that is no turn, such as a button's, while `label` says what is awaited. */
  append(label, step) {
    return this.#activity.run(label, async () => {
      const reply = await step();
      this.#entries.push({ reply });
      this.#log.appendChild(this.#draw({ reply })).scrollIntoView();
      this.#settle();
    });
  }

  /** `action` names the control by which the page sends `input` on the person's behalf; it is shown in its place. */
  #send(input, { typed = false, action } = {}) {
    return this.#activity.run(this.#options.working(input), async () => {
      const sent = action ? { input, action } : { input };
      const said = this.#log.appendChild(this.#draw(sent));
      this.#box.readOnly = true;
      try {
        const send = this.#options.outlivesSession ? call : converse;
        const reply = await send('POST', this.#options.address, { ...this.#options.carried(this.#entries), input });
        this.#entries.push(sent, { reply });
        if (typed && !this.#options.failed(reply, input)) this.#clear();
        const answer = this.#log.appendChild(this.#draw({ reply }, sent));
        this.#settle();
        this.#box.focus({ preventScroll: true });
        answer.scrollIntoView();
      } catch (error) {
        said.remove();
        // The new session knows nothing of the conversation, so none of it stays on show.
        if (error instanceof SessionExpired) this.#replace([]);
        throw error;
      } finally {
        this.#box.readOnly = false;
      }
    });
  }

  #clear() {
    this.#box.value = '';
    this.#draft.set('');
  }

  /** `before` is the entry that a reply answers, if any. */
  #draw({ input, action, reply }, before) {
    const { render, failed, failure } = this.#options;
    if (reply) {
      return h('div', { class: 'reply' }, failed(reply, before?.input) ? failure(reply, before?.input) : render(reply));
    }
    return action ? h('p', { class: 'action' }, h('em', {}, `You chose ${action}.`)) : h('p', { class: 'said' }, input);
  }

  #replace(entries) {
    this.#entries = entries;
    show(this.#log, entries.map((entry, at) => this.#draw(entry, entries[at - 1])));
    this.#settle();
  }

  #settle() {
    const { shortcuts, isOver, starter } = this.#options;
    const last = this.#entries.at(-1)?.reply;
    this.#saved.set(this.#entries);
    show(this.#shortcuts, shortcuts(last).map(([label, input]) =>
      button(label, () => (typeof input === 'function' ? input() : this.#send(input, { action: label })))));
    this.#composer.hidden = isOver(last);
    if (starter) starter.hidden = !isOver(last);
  }
}
