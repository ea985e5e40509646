import { markCurrent, startPage } from './shell.js';
import { testTab } from './test_tab.js';

startPage((main) => {
  markCurrent('/app#test');
  testTab(main);
}, { needsModel: true });
