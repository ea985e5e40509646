// The institutional seeder of the Build tab: the model drafts an institution's projects from a description, its
// documents and a web search; the person edits the draft and commits it.

import { Activity, form } from './activity.js';
import { call, upload } from './api.js';
import { button, counted, field, h, show } from './dom.js';
import { endName } from './ends.js';

function projectEditor(project) {
  const name = h('input', { value: project.name ?? '', 'aria-label': 'Project name' });
  const description = h('textarea', { rows: 2, 'aria-label': 'What it involves' }, project.description ?? '');
  const links = (project.basal_ends ?? []).map((link) => {
    const kept = h('input', { type: 'checkbox', checked: true });
    return { link, kept, element: h('label', { class: 'check' }, kept, `${link.rel === 'HINDERS' ? 'Hinders' : 'Furthers'} ${endName(link.end_id)} (${link.weight})`) };
  });
  const element = h('li', { class: 'card stack' }, name, description, links.map(({ element: row }) => row));
  const read = () => ({ ...project, name: name.value, description: description.value,
    basal_ends: links.filter(({ kept }) => kept.checked).map(({ link }) => link) });
  return { element, read };
}

export function seederCard() {
  const activity = new Activity();
  const draft = h('div', { class: 'stack' });

  const review = (proposed) => {
    const [first, ...others] = proposed.stakeholders ?? [];
    if (!first) return show(draft, h('p', {}, 'The model proposed nothing. Try a fuller description.'));
    const editors = (first.projects ?? []).map(projectEditor);
    const commit = () => activity.run('Writing the projects into the graph', async () => {
      const seeding = { ...proposed, stakeholders: [{ ...first, projects: editors.map((editor) => editor.read()) }, ...others] };
      const { nodes_written: written, errors } = await call('POST', '/seed/commit', { seeding });
      show(draft, h('p', {}, `${counted(written, 'project was', 'projects were')} added to the graph.`),
        errors.length > 0 && h('ul', {}, errors.map((error) => h('li', {}, error))));
    });
    show(draft, h('h3', {}, first.name ?? first.id), h('ul', { class: 'stack' }, editors.map(({ element }) => element)),
      h('div', { class: 'actions' }, button('Add to the graph', commit, { class: 'primary' })));
  };

  const describe = form({
    fields: [
      field('Description', h('textarea', { name: 'description', rows: 4, required: true }),
        'What the institution is and does, in a few sentences.'),
      field('Documents', h('input', { type: 'file', name: 'files', multiple: true, accept: '.pdf,.txt,.md' })),
      h('label', { class: 'check' }, h('input', { type: 'checkbox', name: 'search', value: 'true' }), 'Search the web too'),
    ],
    action: 'Draft the projects',
    working: 'Drafting the projects (one long model call, about a minute)',
    async submit(values) {
      // A file box left empty still sends a nameless empty file.
      const files = values.getAll('files').filter((file) => file.name);
      values.delete('files');
      for (const file of files) values.append('files', file);
      const { proposed, search_summary: summary } = await upload('/seed/generate', values);
      review(proposed);
      return summary ? `From the web: ${summary}` : undefined;
    },
  });
  return h('section', { class: 'card stack build-card', 'aria-label': 'Seed from a description' },
    h('h2', {}, 'Seed from a description'), describe, activity.element, draft);
}
