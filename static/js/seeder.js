// The institutional seeder of the Build tab: the model drafts an institution's projects from a description, its
// documents and a web search; the person edits the draft and commits it.

import { Activity, form } from './activity.js';
import { call, keptAcrossReloads, personValue, upload } from './api.js';
import { button, counted, field, h, show } from './dom.js';
import { endName } from './ends.js';

/**
 * A proposed project to edit, as `edited` last left it if given; `read()` gives it as edited, or nothing once it is no
 * longer to be added, and `edits()` what was changed, for `edited` to draw it so again.
 */
function projectEditor(project, edited) {
  const added = h('input', { type: 'checkbox', checked: edited?.added ?? true });
  const name = h('input', { value: edited?.name ?? project.name ?? '', 'aria-label': 'Project name' });
  const description = h('textarea', { rows: 2, 'aria-label': 'What it involves' }, edited?.description ?? project.description ?? '');
  const links = (project.basal_ends ?? []).map((link, at) => {
    const kept = h('input', { type: 'checkbox', checked: edited?.links?.[at] ?? true });
    return { link, kept, element: h('label', { class: 'check' }, kept, `${link.rel === 'HINDERS' ? 'Hinders' : 'Furthers'} ${endName(link.end_id)} (${link.weight})`) };
  });
  const element = h('li', { class: 'card stack' }, h('label', { class: 'check' }, added, 'Add this project'), name, description,
    links.map(({ element: row }) => row));
  const read = () => added.checked && ({ ...project, name: name.value, description: description.value,
    basal_ends: links.filter(({ kept }) => kept.checked).map(({ link }) => link) });
  const edits = () => ({ added: added.checked, name: name.value, description: description.value, links: links.map(({ kept }) => kept.checked) });
  return { element, read, edits };
}

export function seederCard() {
  const activity = new Activity();
  const draft = h('div', { class: 'stack' });
  // A draft costs a long model call, so it outlasts a reload until it is added, and so do the changes made to it.
  const kept = personValue('seed_draft');
  const edited = personValue('seed_draft#edits');

  // Every stakeholder is shown, and only what is shown and ticked is written.
  const review = (proposed) => {
    const drafted = (proposed.stakeholders ?? []).map((stakeholder, at) => ({
      stakeholder, editors: (stakeholder.projects ?? []).map((project, which) => projectEditor(project, edited.get()?.[at]?.[which])),
    }));
    if (!drafted.some(({ editors }) => editors.length > 0)) return show(draft, h('p', {}, 'The model proposed nothing. Try a fuller description.'));
    const commit = () => activity.run('Writing the projects into the graph', async () => {
      const stakeholders = drafted
        .map(({ stakeholder, editors }) => ({ ...stakeholder, projects: editors.map((editor) => editor.read()).filter(Boolean) }))
        .filter(({ projects }) => projects.length > 0);
      if (stakeholders.length === 0) return 'No project is ticked, so nothing was added.';
      const { nodes_written: written, errors } = await call('POST', '/seed/commit', { seeding: { ...proposed, stakeholders } });
      // When not one project could be written, the draft stays for another try.
      if (written === 0 && errors.length > 0) return `Nothing was added to the graph: ${errors.join('; ')}`;
      kept.set(null);
      edited.set(null);
      show(draft, h('p', {}, `${counted(written, 'project was', 'projects were')} added to the graph.`),
        errors.length > 0 && h('ul', {}, errors.map((error) => h('li', {}, error))));
      return undefined;
    });
    const lists = drafted.map(({ editors }) => h('ul', { class: 'stack' }, editors.map(({ element }) => element)));
    const note = () => edited.set(drafted.map(({ editors }) => editors.map((editor) => editor.edits())));
    for (const list of lists) for (const event of ['input', 'change']) list.addEventListener(event, note);
    show(draft, drafted.map(({ stakeholder }, at) => [h('h3', {}, stakeholder.name ?? stakeholder.id), lists[at]]),
      h('div', { class: 'actions' }, button('Add to the graph', commit, { class: 'primary' })));
  };

  const search = h('input', { type: 'checkbox', name: 'search', value: 'true' });
  const searching = personValue('seed#search');
  search.checked = searching.get() === true;
  search.addEventListener('change', () => searching.set(search.checked));

  const describe = form({
    fields: [
      field('Description', keptAcrossReloads(h('textarea', { name: 'description', rows: 4, required: true }), personValue('seed#description')),
        'What the institution is and does, in a few sentences.'),
      // A browser lets no page choose files, so the documents are chosen again after a reload.
      field('Documents', h('input', { type: 'file', name: 'files', multiple: true, accept: '.pdf,.txt,.md' })),
      h('label', { class: 'check' }, search, 'Search the web too'),
    ],
    action: 'Draft the projects',
    working: 'Drafting the projects (one long model call, about a minute)',
    async submit(values) {
      // A file box left empty still sends a nameless empty file.
      const files = values.getAll('files').filter((file) => file.name);
      values.delete('files');
      for (const file of files) values.append('files', file);
      const searched = values.has('search');
      const { proposed, search_summary: summary } = await upload('/seed/generate', values);
      kept.set(proposed);
      edited.set(null);
      review(proposed);
      if (summary) return `From the web: ${summary}`;
      // Without a search key, or with nothing found, the draft stands on what was written and sent.
      return searched ? 'The web search gave nothing to go on, so the draft draws on the description and documents alone.' : undefined;
    },
  });
  if (kept.get()) review(kept.get());
  return h('section', { class: 'card stack build-card', 'aria-label': 'Seed from a description' },
    h('h2', {}, 'Seed from a description'), describe, activity.element, draft);
}
