// Carries out a repair plan of the audit, step by step, through the same routes as the editor.

import { call, path } from './api.js';

/** The Branches that a Leaf furthers now, from the listing of the graph. */
async function branchesOf(leafId) {
  const { projects } = await call('GET', '/nodes/list');
  const find = (list) => list.flatMap((leaf) => (leaf.id === leafId ? [leaf] : find(leaf.subtasks ?? [])));
  return find(projects)[0]?.branches_wired.map(({ id }) => id) ?? [];
}

const STEPS = {
  update_branch: ({ branch_id, name, desc }) => call('PATCH', path`/branches/${branch_id}`, { name, description: desc }),
  delete_branch: ({ branch_id }) => call('DELETE', path`/branches/${branch_id}`),
  // The new Branch first: a Leaf whose new Branch is not in the graph keeps the Branches that it has.
  async rewire_leaf_branch({ leaf_id, to_branch_id }) {
    const reply = await call('POST', path`/nodes/${leaf_id}/branch-wire`, { basal_connections: [to_branch_id] });
    if (reply.written === 0) return reply;
    for (const branch of await branchesOf(leaf_id)) {
      if (branch !== to_branch_id) await call('DELETE', path`/nodes/${leaf_id}/branch/${branch}`);
    }
    return reply;
  },
  rewire_branch_bough: ({ branch_id, to_bough_id }) =>
    call('POST', path`/branches/${branch_id}/wire-commit`, { basal_connections: [to_bough_id] }),
  create_branch: ({ name, desc, bough_id }) =>
    call('POST', '/branches/create', { name, description: desc ?? '', basal_connections: [bough_id] }),
  add_hinders: ({ from_id, to_id, weight }) =>
    call('POST', path`/nodes/${from_id}/project-hinders-commit`, { basal_connections: [{ id: to_id, weight: weight ?? 0.5 }] }),
  update_hinders: ({ from_id, to_id, new_weight }) =>
    call('POST', path`/nodes/${from_id}/project-hinders-commit`, { basal_connections: [{ id: to_id, weight: new_weight }] }),
  remove_hinders: ({ from_id, to_id }) => call('DELETE', path`/nodes/${from_id}/project-hinders/${to_id}`),
};

/**
 * Runs the operations in order from the one at `from`, and stops at the first that fails, saying which it was. The
 * error's `done` is the number of operations that stand.
 */
export async function applyFix(actions, from = 0) {
  for (const [at, action] of actions.entries()) {
    if (at < from) continue;
    const step = STEPS[action?.op];
    const failed = (message) => Object.assign(new Error(message), { done: at });
    if (!step) throw failed(`Step ${at + 1} of the fix is an operation that this page does not know, so the rest was not applied.`);
    try {
      // A step that wires names its ends; one that names no node writes nothing, which is no fix.
      const reply = await step(action);
      if (reply?.written === 0) throw new Error('it changed nothing, since a node that it names is not in the graph.');
    } catch (error) {
      throw failed(`Step ${at + 1} of ${actions.length} failed, so the rest was not applied: ${error.message}`);
    }
  }
}
