import { buildTab } from './build_tab.js';
import { decideTab } from './decide_tab.js';
import { deliberateTab } from './deliberate_tab.js';
import { byId } from './dom.js';
import { explorerTab } from './explorer_tab.js';
import { healthTab } from './health_tab.js';
import { nerovaTab } from './nerova_tab.js';
import { settingsTab } from './settings_tab.js';
import { markCurrent, startPage } from './shell.js';
import { testTab } from './test_tab.js';

const TABS = {
  build: buildTab, explorer: explorerTab, test: testTab, decide: decideTab, deliberate: deliberateTab, health: healthTab,
  settings: settingsTab, nerova: nerovaTab,
};

function showTab() {
  const current = Object.keys(TABS).find((name) => location.hash === `#${name}`) ?? 'build';
  for (const name of Object.keys(TABS)) byId(`${name}-tab`).hidden = name !== current;
  markCurrent(`/app#${current}`);
  document.title = `${byId(`${current}-tab`).querySelector('h1').textContent} · Orrivane`;
}

startPage(async () => {
  const walkNow = location.hash === '#walk';
  if (walkNow) history.replaceState(null, '', '#build');
  addEventListener('hashchange', showTab);
  showTab();
  await Promise.all(Object.entries(TABS).map(([name, render]) => render(byId(`${name}-tab`), { walkNow })));
}, { needsModel: true });
