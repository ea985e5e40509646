// Builds the pages' elements. Text only ever enters as text nodes, so nothing that a person or a model wrote is markup.

export const byId = (id) => document.getElementById(id);

const present = (children) => children.flat(Infinity).filter((child) => child || child === 0);

function fill(element, attributes, children) {
  for (const [name, value] of Object.entries(attributes)) {
    if (name.startsWith('on')) element.addEventListener(name.slice(2), value);
    else if (value !== false && value != null) element.setAttribute(name, value === true ? '' : value);
  }
  element.append(...present(children));
  return element;
}

/** An element. Children may be nested lists; the empty ones are left out. */
export const h = (tag, attributes = {}, ...children) => fill(document.createElement(tag), attributes, children);

export const svg = (tag, attributes = {}, ...children) =>
  fill(document.createElementNS('http://www.w3.org/2000/svg', tag), attributes, children);

export const show = (parent, ...children) => parent.replaceChildren(...present(children));

export const button = (label, onclick, attributes = {}) => h('button', { type: 'button', onclick, ...attributes }, label);

export const field = (label, control, hint) => h('label', {}, label, control, hint && h('small', {}, hint));

/** `options` are [value, label] pairs. */
export const select = (name, options, chosen) =>
  h('select', { name }, options.map(([value, label]) => h('option', { value, selected: value === chosen }, label)));

export const empty = (...children) => h('p', { class: 'empty' }, children);

export const counted = (count, one, many) => `${count} ${count === 1 ? one : many}`;

function paragraphs(text) {
  const withBold = (part) => part.split(/\*\*(.+?)\*\*/s).map((run, at) => (at % 2 ? h('strong', {}, run) : run));
  return text.split(/\n{2,}/).filter((part) => part.trim()).map((part) => {
    const lines = part.split('\n');
    return lines.every((line) => /^[-•] /.test(line))
      ? h('ul', {}, lines.map((line) => h('li', {}, withBold(line.slice(2)))))
      : h('p', { class: /[─═│█]{2}/.test(part) && 'report' }, withBold(part));
  });
}

/** A reply of the engine, with its line breaks, lists, **bold** and footnotes. */
export function prose(text) {
  const [body, ...footnotes] = text.split('%%FOOTNOTE%%').map((part) => paragraphs(part.trim()));
  return h('div', { class: 'prose' }, body, footnotes.map((note) => h('aside', {}, note)));
}
