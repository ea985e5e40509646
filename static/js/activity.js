// Work that takes time and can fail: its progress, its failure, and the forms and dialogs that start it.

import { session } from './api.js';
import { button, h, show } from './dom.js';

/** What to do when the model gave nothing to use. */
const AGAIN = 'Try again, or check your key in Settings.';
/** How the service ends a step that the model left unanswered, having kept nothing of it. */
const UNANSWERED_STEP = /: the model call failed or was refused\.$/;

/** What a page says of a step that the model left unanswered: what did not come about, why, and what to do. */
export const notAnswered = (what) => `${what}: the model call failed or was refused. ${AGAIN}`;

export const failure = (error) =>
  h('div', { class: 'notice failure', role: 'alert' },
    h('p', {}, UNANSWERED_STEP.test(error.message) ? `${error.message} ${AGAIN}` : error.message),
    error.reasons?.length > 0 && h('ul', {}, error.reasons.map((reason) => h('li', {}, reason))));

const NUMBERS = ['no', 'one', 'two', 'three', 'four', 'five', 'six', 'seven', 'eight', 'nine'];

/**
 * What a long wait may be: the service asks a model that is busy or fails again, a few seconds apart, before it gives
 * up. `attempts` is the most that the provider answering this session makes at one call, as the service tells it;
 * when it is not known, the line promises no number.
 */
export const triedAgain = (attempts) => {
  const more = Number.isInteger(attempts) && attempts > 0 ? attempts - 1 : undefined;
  if (more === 0) return 'A model that fails is not asked again: this step says so as soon as it fails.';
  const often = more === undefined ? 'again' : more === 1 ? 'once more' : `again, up to ${NUMBERS[more] ?? more} more times`;
  return `A model that is busy or fails is asked ${often}, before this step says that it failed.`;
};

/** How long a wait goes on before the line says so. */
const LONG_WAIT_MS = 10_000;

/** A line that shows one piece of work at a time. */
export class Activity {
  element = h('div', { class: 'activity', role: 'status' });
  running = '';  // What is under way, if anything.
  busy = h('p', { class: 'notice' });

  /**
   * Shows `label` and the time taken while `work` runs, then the text that it returns or its failure. Work asked for
   * meanwhile is not done, and the line says so.
   */
  async run(label, work) {
    if (this.running) {
      // Only the first letter: the label may name a person or an option.
      this.busy.textContent = `Still ${this.running[0].toLowerCase()}${this.running.slice(1)}: ask again once that is done.`;
      this.element.append(this.busy);
      return;
    }
    this.running = label;
    const started = Date.now();
    const clock = h('span', { 'aria-hidden': 'true' });
    const longer = h('small', {});
    const ticking = setInterval(() => {
      const seconds = Math.round((Date.now() - started) / 1000);
      clock.textContent = `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
      if (Date.now() - started >= LONG_WAIT_MS) longer.textContent = triedAgain(session()?.model_attempts);
    }, 1000);
    show(this.element, h('p', { class: 'working' }, `${label}…`, clock, longer));
    try {
      const outcome = await work();
      show(this.element, typeof outcome === 'string' && h('p', { class: 'notice' }, outcome));
    } catch (error) {
      show(this.element, failure(error));
    } finally {
      clearInterval(ticking);
      this.running = '';
    }
  }
}

/** A form that hands its values to `submit`, and keeps them when that fails. */
export function form({ fields, action, working = 'Saving', danger = false, beside, submit }) {
  const activity = new Activity();
  const onsubmit = (event) => {
    event.preventDefault();
    activity.run(working, () => submit(new FormData(event.target)));
  };
  return h('form', { class: 'stack', onsubmit }, fields, activity.element,
    h('div', { class: 'actions' }, beside, h('button', { class: danger ? 'primary danger' : 'primary' }, action)));
}

/**
 * Where the focus goes back to when a dialog closes: the control that opened it or, where that was drawn again or taken
 * away meanwhile, its like in the same place, else the first control there.
 */
function focusReturner(opener) {
  const places = [];
  for (let place = opener.parentElement; place && !place.matches('main, body'); place = place.parentElement) {
    const alike = [...place.querySelectorAll(opener.tagName)].filter((element) => element.textContent === opener.textContent);
    places.push({ place, at: alike.indexOf(opener) });
  }
  return () => {
    if (document.querySelector('dialog[open]')) return;
    if (opener.isConnected) {
      opener.focus();
      return;
    }
    const { place, at } = places.find((nearest) => nearest.place.isConnected) ?? {};
    const alike = place && [...place.querySelectorAll(opener.tagName)].filter((element) => element.textContent === opener.textContent);
    (alike?.[Math.min(at, alike.length - 1)] ?? place?.querySelector('button, a[href], input, select, textarea, summary'))?.focus();
  };
}

/** How each open dialog gives the focus back. A dialog opened from another gives it where that one would. */
const returners = new WeakMap();

/**
 * That form in a dialog, which closes once `submit` has succeeded. While it runs the dialog stays, so that its outcome
 * is seen: Cancel waits, Escape is refused, and should the browser close the dialog all the same, a failure opens it
 * again.
 */
export function ask({ title, submit, ...options }) {
  const opener = document.activeElement;
  const giveFocusBack = returners.get(opener.closest('dialog')) ?? focusReturner(opener);
  let saving = false;
  const done = () => { dialog.remove(); giveFocusBack(); };
  const cancel = button('Cancel', () => dialog.close());
  const dialog = h('dialog', {
    'aria-label': title,
    oncancel: (event) => { if (saving) event.preventDefault(); },
    onclose: () => { if (!saving) done(); },
  }, h('h2', {}, title), form({
    ...options,
    beside: cancel,
    submit: async (values) => {
      saving = true;
      cancel.disabled = true;
      try {
        await submit(values);
      } catch (error) {
        if (!dialog.open) dialog.showModal();
        throw error;
      } finally {
        saving = false;
        cancel.disabled = false;
      }
      if (dialog.open) dialog.close();
      else done();
    },
  }));
  returners.set(dialog, giveFocusBack);
  document.body.append(dialog);
  dialog.showModal();
}

export const askToDelete = (title, warning, submit, working = 'Deleting') =>
  ask({ title, fields: h('p', {}, warning), action: 'Delete', working, danger: true, submit });
