import assert from 'node:assert/strict';
import { copyFile, mkdir, readFile, rm, writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { addBranch, answer, arrive, closed, expireSession, go, press, say, sees, settled, withSite } from './site.js';

const KEY = 'sk-ant-scripted';
const MAXIM = 'I will tell my sister the truth in order to keep her trust.';
const MARKUP = '<img src=x onerror=alert(1)>';

const NO_REPLY = 'No reply came from the model just now, so your message was not kept. Send it again, or check your key in Settings.';
// The ways in which a model gives nothing to use: an error; a 500 and a 503, each tried again until the last try stands
// (a second apart, as the provider asks); an empty text and a refusal.
const FAILURES = [{ status: 400 }, { status: 500, retry_after: 1 }, { status: 503, retry_after: 1 }, '',
  { refusal: true, text: 'I cannot help with that.' }];
// What a failure must not say: the service's own texts, which ask for other words or explain a verdict.
const BLAMED = /rephrase|restate|No response from model|This determination addresses/i;

const rating = (reply) => ({ rules: [{ when: '"malformed_maxim": false', replies: [reply] }] });

const DIALOGUE = {
  rules: [
    { when: 'PRINCIPLE BEING TESTED:', replies: [`STEP 1: **Trust.** STEP 2: It survives. STEP 3: ${MARKUP}`] },
    { when: 'FUNCTIONAL RESTATEMENT', replies: [MAXIM] },
    {
      when: '"recalled_premise"',
      replies: [{ json: { move: 'PROPOSE', philosophical_analysis: 'Trust is at stake.', candidate_maxim: MAXIM, latent_end: 'keep her trust' } }],
    },
  ],
};

/**
 * Takes the refusals that a step is meant to cause out of the console's errors: one with `status` since the last look,
 * or several, each with it, when `repeated`.
 */
function expectRefusal(errors, status, { repeated = false } = {}) {
  const line = `Failed to load resource.* ${status} .*`;
  assert.match(errors.splice(0).join('\n'), new RegExp(repeated ? `^${line}(\n${line})*$` : `^${line}$`));
}

test('a newcomer goes from the first page to a verdict, and a failed test is none', () => withSite(async ({ visitor, script, release, errors }) => {
  const page = await visitor();
  const kept = ['/tree', '/audit', '/org-matrix', '/org-commitments', '/nodes'].map((address) => [address, undefined]);
  for (const [address, caching] of [['/', 'no-store'], ['/app?session_id=1', 'no-store'], ['/moral', 'no-store'], ['/collective-login', 'no-store'], ...kept]) {
    const reply = await page.request.get(address);
    assert.equal(reply.headers()['cache-control'], caching, address);
    assert.match(reply.headers()['content-type'], /^text\/html/, address);
  }
  await page.goto('/nodes', { waitUntil: 'commit' });
  await page.waitForURL('/');
  await arrive(page, { name: 'Ada', key: KEY });
  await sees(page, 'A guided walk');
  assert.doesNotMatch(await page.locator('#build-tab').innerText(), /false/);
  await press(page, 'Begin');
  await sees(page, 'Bough 1 of 8');
  await say(page, 'Stay strong');
  await sees(page, '"Stay strong" is now a Branch.');

  await script(DIALOGUE);
  await script(rating({ json: { impacts: [{ id: 'ROOT_CONNECTION', severity: 'STRAIN' }, { id: 'ROOT_REASON', severity: 'STRENGTHEN' }] }, held: true }));
  await go(page, 'Test');
  await sees(page, 'Describe a choice');
  await say(page, 'Should I tell my sister the truth?');
  const reason = 'She relies on me, and I want to keep her trust.';
  await script({ rules: [{ when: '"recalled_premise"', replies: [{ status: 400 }, DIALOGUE.rules[2].replies[0]] }] });
  await say(page, reason);
  await sees(page, NO_REPLY);
  assert.equal(await page.getByRole('textbox').inputValue(), reason, 'what the model left unanswered is kept to send again');
  await page.getByRole('textbox').press('Enter');
  await settled(page);
  // The yes tests the candidate in its own turn, and the page says that a reply may, as it says for every line.
  const box = page.getByRole('textbox');
  await box.fill('Of course.');
  await box.press('Enter');
  await sees(page, 'Thinking; a reply that runs the test takes several calls, up to a minute');
  await release();
  const verdict = page.getByRole('region', { name: 'Verdict' });
  await verdict.getByRole('heading', { name: 'Permissible' }).waitFor();
  await verdict.getByRole('img', { name: 'Incoherence 0.15; the limits are 0.3 and 0.7' }).waitFor();
  assert.deepEqual(await verdict.getByRole('listitem').allTextContents(), ['Connectionstrained', 'Reasonstrengthened']);
  assert.equal(await page.locator('main img').count(), 0);
  assert.doesNotMatch(await page.locator('#test-tab').textContent(), /%%|\*\*/);

  await page.goto('/moral');
  await verdict.waitFor();
  await press(page, 'Start over');
  await verdict.waitFor({ state: 'detached' });
  await script(rating({ status: 400 }));
  await say(page, `/test ${MAXIM}`);
  await sees(page, 'No verdict.');
  assert.equal(await verdict.count(), 0);
  assert.equal(await page.getByRole('textbox').inputValue(), `/test ${MAXIM}`);
  // With every call failing, the reply opens with the engine's word for its stand-in: the page reads what happened
  // from the reply's outcome, never from its first words.
  await press(page, 'Start over');
  await script({ rules: ['PRINCIPLE BEING TESTED:', 'FUNCTIONAL RESTATEMENT'].map((when) => ({ when, replies: [{ status: 400 }] })) });
  await say(page, `/test ${MAXIM}`);
  await page.getByRole('alert').filter({ hasText: 'No verdict.' }).filter({ hasText: 'No narrative came back' }).waitFor();
  assert.equal(await page.getByRole('textbox').inputValue(), `/test ${MAXIM}`);

  await expireSession(page);  // The conversation on show is gone with it, but what was typed is kept.
  await page.getByRole('textbox').press('Enter');
  await sees(page, 'Your session had expired, so a new one is open and this conversation starts afresh.');
  assert.equal(await page.getByRole('log').textContent(), '');
  assert.equal(await page.getByRole('textbox').inputValue(), `/test ${MAXIM}`);
  expectRefusal(errors, 404);
}));

test('a model that gives nothing is told in one sentence in each conversation, and what was typed stays after a reload', () => withSite(async ({ visitor, script }) => {
  const page = await visitor();
  await arrive(page, { name: 'Ada', key: KEY });
  const everything = (failure) => ({ otherwise: failure });
  // The Test tab's first turns fall back on questions of their own; its analysis of an answer has none.
  const analysis = (reply) => ({ rules: [{ when: '"recalled_premise"', replies: [reply] }] });
  const conversations = [
    ['Explorer', (tab) => press(tab, 'Start exploring'), everything],
    ['Nerova', () => {}, everything],
    ['Test', async () => {
      await script(DIALOGUE);
      await say(page, 'Should I tell my sister the truth?');
    }, analysis],
    ['Build', (tab) => press(tab.getByRole('region', { name: 'Think' }), 'Start thinking'), everything],
  ];
  for (const [name, open, fail] of conversations) {
    await go(page, name);
    const whole = page.locator(`#${name.toLowerCase()}-tab`);
    await open(whole);
    await settled(page);
    const tab = name === 'Build' ? whole.getByRole('region', { name: 'Think' }) : whole;
    const box = tab.locator('.composer textarea');
    for (const failure of FAILURES) {
      await script(fail(failure));
      const typed = `What I wrote in the ${name} tab before ${JSON.stringify(failure)}`;
      await box.fill(typed);
      await box.press('Enter');
      await settled(page);
      assert.equal(await tab.locator('.reply').last().innerText(), NO_REPLY, `${name}: ${JSON.stringify(failure)}`);
      assert.doesNotMatch(await tab.innerText(), BLAMED);
      await page.reload();
      await settled(page);
      assert.equal(await box.inputValue(), typed, `${name}: what was typed is kept across the reload`);
    }
    await script({ ...everything('What matters most to you here?'), ...analysis(DIALOGUE.rules[2].replies[0]) });
    await box.press('Enter');
    await settled(page);
    assert.equal(await box.inputValue(), '', `${name}: a message that was answered leaves the box`);
    await page.reload();
    await settled(page);
    assert.equal(await box.inputValue(), '', `${name}: and is not put back by a reload`);
  }

  // A test whose rating failed gives no verdict, nor a verdict's explanation, nor a request for other words.
  await go(page, 'Test');
  const test = page.locator('#test-tab');
  for (const failure of FAILURES) {
    await script(rating(failure));
    await say(page, `/test ${MAXIM}`);
    await sees(test.locator('.reply').last(), 'No verdict.');
    assert.doesNotMatch(await test.innerText(), BLAMED);
    await page.reload();
    await settled(page);
    assert.equal(await test.locator('.composer textarea').inputValue(), `/test ${MAXIM}`);
    await test.locator('.composer textarea').fill('');
  }

  // Nor does one that the guide ran, whose reply goes on with what the test said.
  await go(page, 'Nerova');
  const guide = page.locator('#nerova-tab');
  await script({ ...rating({ status: 400 }), queue: [`Let me test it. [ACTION]{"type":"ci_test_virtue","maxim":"${MAXIM}"}[/ACTION]`] });
  await guide.locator('.composer textarea').fill('Please test my maxim.');
  await guide.locator('.composer textarea').press('Enter');
  await settled(page);
  await sees(guide.locator('.reply').last(), 'No verdict.');
  await sees(guide.locator('.reply').last(), 'Let me test it.');
  assert.doesNotMatch(await guide.innerText(), BLAMED);
  await page.reload();
  await sees(guide, 'Let me test it.');
  assert.doesNotMatch(await guide.innerText(), BLAMED);
}));

test('a question of the engine\'s own that stands in for the model\'s says so, and the dialogue goes on from it', () => withSite(async ({ visitor, script }) => {
  const page = await visitor();
  await arrive(page, { name: 'Cy', key: KEY });
  await script({ otherwise: { status: 400 } });
  await go(page, 'Test');
  await say(page, 'My friend wants to open a shop that will fail. Should I tell him?');
  await sees(page.locator('#test-tab .reply').last(), 'No opening question came back from the model just now, so a fixed ' +
    'one stands in for it: Before we examine the principle — what is the specific action you are considering taking?');
  await go(page, 'Explorer');
  await press(page.locator('#explorer-tab'), 'Start exploring');
  await sees(page.locator('#explorer-tab'), 'No question came back from the model just now, so a fixed one stands in ' +
    'for it: Tell me about the situation you’re bringing to this system.');
}));

test('a reply that is a record, not words, is told as unread on the Test and Nerova tabs and never shown', () => withSite(async ({ visitor, script }) => {
  const page = await visitor();
  await arrive(page, { name: 'Cy', key: KEY });
  const RECORD = '{"unexpected":"form","VERDICT":"PERMISSIBLE"}';
  await script({ otherwise: 'Good to see you.' });
  await go(page, 'Nerova');
  const guide = page.locator('#nerova-tab');
  await sees(guide, 'Good to see you.');
  await script({ otherwise: RECORD });
  await guide.locator('.composer textarea').fill('What should I do next?');
  await guide.locator('.composer textarea').press('Enter');
  await settled(page);
  assert.equal(await guide.locator('.reply').last().innerText(),
    'The model replied, but its reply could not be read, so your message was not kept. Send it again.');
  assert.equal(await guide.locator('.composer textarea').inputValue(), 'What should I do next?');

  await go(page, 'Test');
  const test = page.locator('#test-tab');
  await say(page, 'My friend wants to open a shop that will fail. Should I tell him?');
  await sees(test.locator('.reply').last(), 'The model replied, but its opening question could not be read, so a fixed ' +
    'one stands in for it: Before we examine the principle — what is the specific action you are considering taking?');
  assert.equal(await test.locator('.composer textarea').inputValue(), '', 'the dialogue went on with the fixed question');
  for (const tab of [guide, test]) assert.doesNotMatch(await tab.innerText(), /unexpected|PERMISSIBLE/);
}));

test('a fresh start on the Test tab says that it also ends the conversation under way in the Explorer', () => withSite(async ({ visitor, script }) => {
  const page = await visitor();
  await arrive(page, { name: 'Cy', key: KEY });
  await script({ otherwise: 'What do you spend your Saturdays on?' });
  await go(page, 'Explorer');
  const explorer = page.locator('#explorer-tab');
  await press(explorer, 'Start exploring');
  await sees(explorer, 'What do you spend your Saturdays on?');
  await go(page, 'Test');
  await press(page.locator('#test-tab'), 'Start over');
  await sees(page, 'Starting over also ended the conversation that was under way in the Explorer');
  await go(page, 'Explorer');
  await explorer.getByRole('button', { name: 'Start exploring' }).waitFor();
  await go(page, 'Test');
  await press(page.locator('#test-tab'), 'Start over');
  await page.getByText('Starting over also ended').waitFor({ state: 'detached' });
}));

test('each conversation that waits on a slow model says what for and about how long', () => withSite(async ({ visitor, script }) => {
  const page = await visitor();
  await arrive(page, { name: 'Ada', key: KEY });
  const send = async (scope) => {
    const box = scope.locator('.composer textarea');
    await box.fill('I sing in a choir every week.');
    await box.press('Enter');
  };
  const explorer = page.locator('#explorer-tab');
  const think = page.locator('#build-tab').getByRole('region', { name: 'Think' });
  const guide = page.locator('#nerova-tab');
  const leaves = page.locator('#build-tab').getByRole('region', { name: 'What you do' });
  await press(page, 'Begin');
  await say(page, 'Stay strong');  // a Branch with nothing under it, for the leaf interview to ask about
  const waits = [
    ['Explorer', explorer, (tab) => press(tab, 'Start exploring')],
    ['Explorer', explorer, send],
    ['Build', think, (tab) => press(tab, 'Start thinking')],
    ['Build', think, send],
    ['Build', leaves, (card) => press(card, 'Add what you do')],
    ['Build', leaves, send],
    ['Nerova', guide, () => {}],  // The guide greets whoever comes to the tab.
    ['Nerova', guide, send],
  ];
  for (const [name, scope, step] of waits) {
    await script({ otherwise: { text: 'What matters most to you here?', delay_ms: 4000 } });
    await go(page, name);
    await step(scope);
    const working = scope.locator('.working');
    await working.waitFor();
    assert.match(await working.innerText(), /\b(about|up to) (half a minute|a minute|\d+ seconds)/, `${name}: ${await working.innerText()}`);
    await settled(page);
  }
  // A wait that goes on says that a model that is busy or fails is asked again, and how often.
  await script({ otherwise: { text: 'What matters most to you here?', delay_ms: 12_000 } });
  await send(guide);
  await guide.getByText('A model that is busy or fails is asked again, up to five more times').waitFor();
  await settled(page);
}));

test('after a test that came to no finding, the principle waits, and the page says that "again" runs it again', () => withSite(async ({ visitor, script, release }) => {
  const page = await visitor();
  await arrive(page, { name: 'Bea', key: KEY });
  await script(DIALOGUE);
  await script({ rules: [{ when: 'PRINCIPLE BEING TESTED:', replies: [{ status: 400 }, DIALOGUE.rules[0].replies[0]] }] });
  await script(rating({ json: { impacts: [{ id: 'ROOT_CONNECTION', severity: 'STRAIN' }, { id: 'ROOT_REASON', severity: 'STRENGTHEN' }] }, held: true }));
  await go(page, 'Test');
  await say(page, 'Should I tell my sister the truth?');
  await say(page, 'She relies on me, and I want to keep her trust.');
  await say(page, 'yes');
  await sees(page, 'No verdict. No narrative came back from the model for this maxim, because the call failed or was refused');
  const box = page.getByRole('textbox');
  assert.equal(await box.inputValue(), 'yes', 'what the model left unanswered is kept to send again');
  await box.fill('again');
  await box.press('Enter');
  await sees(page, 'Thinking; a reply that runs the test takes several calls, up to a minute');
  await release();
  await page.getByRole('region', { name: 'Verdict' }).getByRole('heading', { name: 'Permissible' }).waitFor();
}));

test('after a rating that never came, the page says what failed, and its button tests the same maxim again', () => withSite(async ({ visitor, script }) => {
  const page = await visitor();
  await arrive(page, { name: 'Bea', key: KEY });
  await script(DIALOGUE);
  await script({ rules: [{ when: '"malformed_maxim": false', replies: [{ status: 400 }, { json: { impacts: [{ id: 'ROOT_REASON', severity: 'STRENGTHEN' }] } }] }] });
  await go(page, 'Test');
  await say(page, 'Should I tell my sister the truth?');
  await say(page, 'She relies on me, and I want to keep her trust.');
  await say(page, 'yes');
  const failed = page.locator('#test-tab .reply').last();
  await sees(failed, 'No verdict. No ratings came back from the model for this maxim, because the rating call failed or was refused');
  await sees(failed, 'The maxim stays on the table: say “test it again” to run the test again as it stands');
  assert.doesNotMatch(await failed.innerText(), /rephrase/i);
  await press(page, 'Test it again');
  await page.getByRole('region', { name: 'Verdict' }).getByRole('heading', { name: 'Permissible' }).waitFor();
}));

test('without a key, each page that needs the model says so, and offers no demo that could not run', () => withSite(async ({ visitor, prompts, errors }) => {
  const NO_KEY = 'No API key on file for this session. Add your own key in Settings to run the engine.';
  const told = async (page) => {
    await sees(page, NO_KEY);
    assert.equal(await page.getByText(/try the demo/).count(), 0);
  };
  const page = await visitor();
  await arrive(page, { name: 'Cy' });
  await go(page, 'Decide');
  const tab = page.locator('#decide-tab');
  for (const [at, name] of ['Move', 'Stay'].entries()) await tab.locator('[name=name]').nth(at).fill(name);
  await press(page, 'Check readiness');
  await told(tab);
  await press(page, 'Check feasibility');
  await told(tab);
  expectRefusal(errors, 502, { repeated: true });
  await go(page, 'Test');
  await say(page, `/test ${MAXIM}`);
  await told(page.locator('#test-tab'));
  assert.equal(await page.locator('#test-tab .composer textarea').inputValue(), `/test ${MAXIM}`);  // kept to send again
  await go(page, 'Explorer');
  await press(page, 'Start exploring');  // its opening question is the model's
  await told(page.locator('#explorer-tab'));
  await go(page, 'Health');
  await press(page, 'Write the report');
  await told(page.locator('#health-tab'));
  await go(page, 'Settings');
  await press(page, 'Calibrate');
  await told(page.locator('#settings-tab'));
  expectRefusal(errors, 502, { repeated: true });

  const member = await visitor();
  await arrive(member, { member: 'dee' });
  await go(member, 'Settings');
  await press(member, 'Write my party brief');
  await told(member.locator('#settings-tab'));
  assert.deepEqual(await prompts(), []);
}));

test('a newcomer who leaves the key step is taken on the guided walk when they come back', () => withSite(async ({ visitor }) => {
  const page = await visitor();
  await page.goto('/');
  await page.locator('#who').waitFor();
  await settled(page);
  await page.getByLabel('Your name').fill('Ada');
  await press(page, 'Continue');
  await page.getByLabel('Provider key').waitFor();
  await page.reload();  // as one who went to fetch a key
  await arrive(page, { name: 'Ada' });
  await sees(page, 'Say anything to begin.');
  await page.goto('/');
  await arrive(page, { name: 'Ada' });
  await sees(page, 'Start the walk');
  assert.equal(await page.getByText('Say anything to begin.').count(), 0, 'the walk starts by itself only once');
}));

test('a refused key is explained, and the Explorer grows a Branch on the tree', () => withSite(async ({ visitor, script, release }) => {
  const page = await visitor();
  await arrive(page, { name: 'Ada' });
  await sees(page, 'Say anything to begin.');
  const other = await page.context().newPage();  // whose session opens before the key is saved
  await other.goto('/app');
  await other.getByRole('navigation').waitFor();
  await page.getByRole('link', { name: 'Add a provider key in Settings' }).click();
  await script({ queue: [{ status: 401 }] });
  await page.getByLabel('Provider key').fill(KEY);
  await press(page, 'Check and save');
  await sees(page, 'The key was not saved.');
  await press(page, 'Check and save');
  await sees(page, 'A key is saved for claude-opus-5.');

  const candidate = { name: 'Staying close to family', description: 'Being there.', basal_connections: ['BOUGH_CARE'], action: 'new' };
  await script({ queue: [{ text: 'What matters?', held: true }, { status: 400 }, 'Some Branches, I think.', { json: { candidates: [candidate] } }] });
  await go(page, 'Explorer');
  await press(page, 'Start exploring');
  await sees(page, 'Asking the Explorer for its first question (up to half a minute)…');
  await release();
  await press(page, 'Propose Branches');
  await sees(page, 'No reply came from the model just now, so no Branches were drawn from the conversation. It is all kept');
  await press(page, 'Propose Branches');
  await sees(page, 'The model replied, but its reply could not be read as a list of Branches');
  // What the page sent for the button is not shown as the person's words.
  assert.equal(await page.locator('.log .said').filter({ hasText: /^ready$/ }).count(), 0);
  assert.equal(await page.getByText('You chose Propose Branches.').count(), 2);
  await press(page, 'Propose Branches');
  await press(page, 'Approve');
  await page.getByRole('link', { name: 'See your tree' }).click();
  await sees(page.getByRole('listitem').filter({ hasText: 'Care1 Branch, 0 Leaves' }), candidate.name);

  await script({ rules: [{ when: 'SUBTASK WIRING', replies: [{ json: { basal_connections: ['BOUGH_X'] } }] }] });
  await go(page, 'My Graph');
  await press(page, 'Add a Leaf');
  await answer(page, 'Add', { name: 'Sunday lunch', description: 'Cooking lunch for my parents every Sunday' });
  await closed(page);
  await press(page.getByRole('article', { name: 'Sunday lunch' }), 'Add a sub-task');
  await answer(page, 'Next', { name: 'Buy the food' });
  await sees(page, 'The model gave no proposal, so choose for yourself.');  // It named no end that there is.

  await script({ queue: ['What would you like to keep?'] });
  await other.reload();
  await go(other, 'Explorer');
  await press(other, 'Start exploring');
  await sees(other, 'What would you like to keep?');
}));

test('a Leaf is added, wired, renamed, looked at in a check-in and deleted, across an expired session', () => withSite(async ({ visitor, home, errors }) => {
  const page = await visitor();
  await arrive(page, { name: 'Ada' });
  await go(page, 'My Graph');
  await sees(page, 'No Leaves yet.');
  await addBranch(page, 'Family', 'BOUGH_CARE');
  await press(page, 'Add a Leaf here');
  await answer(page, 'Add', { name: 'Sunday calls / visits?', description: 'Too short' });
  await sees(page, 'Description is too short.');
  expectRefusal(errors, 422);

  await expireSession(page);
  await answer(page, 'Add', { description: 'Calling my mother every Sunday after lunch' });
  await closed(page);
  expectRefusal(errors, 404);

  const leaf = page.locator('#leaves').getByRole('article');
  await press(leaf, 'Wire');
  await answer(page, 'Connect', { kind: 'hinders-commit', target: 'BOUGH_MASTERY', weight: '0.3' });
  await closed(page);
  await press(leaf, 'Disconnect Care');
  await answer(page, 'Delete');
  await closed(page);
  // A rename keeps the description that another tab changed while the dialog was open.
  await press(leaf, 'Edit');
  const meanwhile = await page.context().newPage();
  await meanwhile.goto('/nodes');
  await press(meanwhile.getByRole('article', { name: 'Sunday calls / visits?' }), 'Edit');
  await answer(meanwhile, 'Save', { description: 'Calling my mother every Sunday after the long lunch' });
  await closed(meanwhile);
  await meanwhile.close();
  await answer(page, 'Save', { name: 'Sunday calls' });
  await closed(page);
  await press(leaf, 'Delete');
  await answer(page, 'Cancel');
  await page.reload();
  assert.equal(await leaf.getByRole('heading').textContent(), 'Sunday calls');
  assert.deepEqual(await leaf.locator('.chip').allTextContents(), ['Family0.70×', 'Mastery0.30×']);

  // A month after the last check-in, the Build tab asks about the Leaves, which are listed once however often asked for.
  const { active_db: graph } = await page.evaluate(() => JSON.parse(sessionStorage.getItem('orrivane.session')));
  await writeFile(graph.replace('~', home).replace(/\.db$/, '_checkin.json'), '{"last_checkin_at": "2020-01-01T00:00:00"}');
  await page.goto('/app#decide', { waitUntil: 'networkidle' });  // Build behind another tab doesn't use the month up.
  await go(page, 'My Graph');
  await go(page, 'Build');
  const checkin = page.getByRole('complementary', { name: 'Check-in' });
  await sees(checkin, 'Have you finished anything this month?');
  for (let asked = 0; asked < 2; asked += 1) {
    await press(checkin, 'Look at my Leaves');
    await settled(page);
  }
  assert.deepEqual(await checkin.getByRole('listitem').allTextContents(), ['Sunday callsCalling my mother every Sunday after the long lunchStill matters, restingFinished']);
  await press(checkin, 'Still matters, resting');
  await sees(checkin, 'Noted: "Sunday calls" still matters.');
  await go(page, 'My Graph');

  await press(leaf, 'Add a sub-task');  // Nobody pays for a proposal: Ada has no key.
  await answer(page, 'Next', { name: 'Buy a phone card', description: 'For the calls' });
  await sees(page, 'No API key on file for this session. Add your own key in Settings to run the engine. Meanwhile, choose for yourself.');
  await page.getByRole('dialog').getByLabel('Care').check();
  await press(page.getByRole('dialog'), 'Add');
  await closed(page);
  await sees(leaf.getByRole('article', { name: 'Buy a phone card' }), 'Care');
  await press(page.getByRole('article', { name: 'Buy a phone card' }), 'Wire');
  await answer(page, 'Connect', { kind: 'project-hinders-commit', target: 'Sunday calls' });
  await closed(page);
  expectRefusal(errors, 502, { repeated: true });  // the proposals that nobody paid for

  await go(page, 'Tree');
  await page.locator('#map path.hinders').waitFor();  // One Leaf hindering another, in the Leaves' own column.
  const otherTab = await page.context().newPage();
  await otherTab.goto('/nodes');
  await press(otherTab.getByRole('article', { name: 'Sunday calls' }).locator(':scope > .tools'), 'Delete');
  await sees(otherTab, 'It is erased with its wiring and its sub-tasks.');
  await answer(otherTab, 'Delete');
  await sees(otherTab, 'No Leaves yet.');
  await page.goBack({ waitUntil: 'commit' });  // The browser kept My Graph as it was, with the Leaf.
  await sees(page, 'No Leaves yet.');

  // A Branch moved after the other tab deleted it is not taken for moved.
  await press(page.getByRole('article', { name: 'Family' }), 'Move');
  await press(otherTab.getByRole('article', { name: 'Family' }), 'Delete');
  await answer(otherTab, 'Delete');
  await sees(otherTab, 'No Branches yet.');
  await answer(page, 'Move', { bough: 'BOUGH_MASTERY' });
  await sees(page, 'Nothing was connected: one of the two is no longer in your graph.');
  await sees(page, 'No Branches yet.');

  /** The other tab, reloaded, deletes the Branch of that name, its last. */
  const deletedInTheOtherTab = async (name) => {
    await otherTab.reload();
    await press(otherTab.getByRole('article', { name }), 'Delete');
    await answer(otherTab, 'Delete');
    await sees(otherTab, 'No Branches yet.');
  };
  // Nor is a Leaf added under a Branch that the other tab deleted: it would be left without it.
  await answer(page, 'Cancel');
  await addBranch(page, 'Neighbours', 'BOUGH_CARE');
  await press(page.getByRole('article', { name: 'Neighbours' }), 'Add a Leaf here');
  await deletedInTheOtherTab('Neighbours');
  await answer(page, 'Add', { name: 'Soup rounds', description: 'Bringing soup to the neighbours every week' });
  await sees(page, 'That Branch is no longer in your graph, so the Leaf was not added.');
  // Also the ends proposed for the Leaf that nobody paid for.
  assert.match(errors.splice(0).join('\n'), /^(Failed to load resource.* 502 .*\n)*Failed to load resource.* 409 .*$/);
  await answer(page, 'Cancel');
  await page.reload();
  await sees(page, 'No Leaves yet.');

  // Nor is a Branch renamed that the other tab deleted: the page says so and stops showing it.
  await addBranch(page, 'Friends', 'BOUGH_DIALECTIC');
  await press(page.getByRole('article', { name: 'Friends' }), 'Edit');
  await deletedInTheOtherTab('Friends');
  await answer(page, 'Save', { name: 'Old friends' });
  await sees(page, 'It is no longer in your graph, so nothing was changed.');
  expectRefusal(errors, 404);
  await answer(page, 'Cancel');
  await sees(page, 'No Branches yet.');
}));

test('two members meet in the matrix, and markup in a name stays text', () => withSite(async ({ visitor }) => {
  let page;
  for (const [member, name, bough] of [['ann', MARKUP, 'BOUGH_CARE'], ['bo', 'The workshop', 'BOUGH_MASTERY']]) {
    page = await visitor();
    await arrive(page, { member });
    await sees(page, 'Seed from a description');
    assert.doesNotMatch(await page.locator('#build-tab').innerText(), /false/);
    await go(page, 'My Graph');
    await sees(page, 'No Branches yet.');
    await addBranch(page, name, bough);
    await sees(page, name);
  }

  await go(page, 'Coverage');
  const care = page.getByRole('row', { name: 'Care' });
  await care.locator('summary').click();
  assert.deepEqual(await page.locator('thead th').allTextContents(), ['Bough', 'ann', 'bo']);
  assert.deepEqual(await care.locator('td').allTextContents(), [`1${MARKUP}`, '0']);

  await go(page, 'Commitments');
  await press(page, 'Member');
  await press(page, 'Member');
  assert.deepEqual(await page.locator('td:nth-child(2)').allTextContents(), ['The workshop', MARKUP]);

  await go(page, 'Tree');
  await sees(page, MARKUP);
  await page.getByLabel('Member').selectOption('bo');
  await page.locator('#tree').getByText(MARKUP).waitFor({ state: 'detached' });
  await sees(page, 'The workshop');
}));

test('a member who comes back once two members have Leaves is told that the model opens the briefing', () => withSite(async ({ visitor, script, release }) => {
  // The first to come to the group's graph walks at once; the next starts the walk.
  for (const [member, key] of [['bo', undefined], ['ann', KEY]]) {
    const page = await visitor();
    await arrive(page, { member, key });
    if (member === 'ann') await press(page, 'Start the walk');
    await sees(page, 'Say anything to begin.');
    for (const line of ['go', 'Fair pay', 'Open books']) await say(page, line);
    await sees(page, '"Open books" is now a Leaf.');
  }

  await script({ queue: [{ text: 'What does the workshop ask of you?', held: true }] });
  const page = await visitor();
  await page.goto('/');
  await page.getByLabel('A member of an organisation').check();
  await page.getByLabel('Your member tag').fill('ann');
  await press(page, 'Continue');
  await sees(page, 'Opening the group\'s graph; the model may write the first question of your briefing (about 20 seconds)');
  await release();
  await sees(page, 'What does the workshop ask of you?');
}));

test('a member briefs the group and has a rule tested, told what the close of the briefing waits for', () => withSite(async ({ visitor, script, release }) => {
  const rule = 'Coordinators may end home visits when the budget is short.';
  let page;
  for (const [member, name, bough] of [['bo', 'Home visits', 'BOUGH_CARE'], ['ann', 'Run the rota', 'BOUGH_POLITEIA']]) {
    page = await visitor();
    await arrive(page, { member, key: KEY });
    const { session_id: id } = await page.evaluate(() => JSON.parse(sessionStorage.getItem('orrivane.session')));
    const created = await page.request.post('/nodes/create', { data: {
      session_id: id, name, description: `${name} for the members of our group every week`, basal_connections: [bough] } });
    assert.equal(created.status(), 200);
  }
  await script({ rules: [
    { when: 'Produce the structured case context now.', replies: [{ text: 'Our cooperative is short of money.', held: true }] },
    { when: 'IIS AUDIT REQUIREMENTS', replies: ['GRAPH COMPLETE'] },
    { when: 'Set graph_ready to true only', replies: [{ json: {
      move: 'CONFIRM', graph_ready: true, candidate_maxim: rule, latent_end: 'balance the budget', generalized_principle: 'Services may end when funds do.',
      slot_fills: { role: 'Coordinators', action: 'end home visits', conditions: 'the budget is short' } } }] },
    { when: 'You are a causal analyst', replies: [{ json: { impacts: [{ id: 'BOUGH_CARE', severity: 'DESTROY' }] } }] },
  ] });
  await go(page, 'Test');
  await say(page, 'Our hall needs money.');
  const box = page.getByRole('textbox', { name: 'Your message' });
  await box.fill('ready');
  await box.press('Enter');
  await sees(page, 'Writing your account into the group brief and looking for ends that it lacks (several calls, up to a minute)');
  await release();
  await sees(page, 'Briefing captured and consolidated into the group record.');
  for (const line of ['We must end the home visits.', 'As coordinator, when the budget is short.']) await say(page, line);
  await sees(page, 'Type ‘yes’ to proceed.');  // the rule that the dialogue proposes waits for a yes, which tests it
  await say(page, 'yes');
  await page.getByRole('region', { name: 'Verdict' }).getByRole('heading', { name: 'Structural Exclusion' }).waitFor();
}));

/** Creates a group on the first page, which then shows its admin key once. */
async function createGroup(page, name, tag, code) {
  await page.goto('/');
  await page.getByLabel('A member of an organisation').check();
  const form = page.locator('#new-group');
  await form.getByLabel('Group name').fill(name);
  await form.getByLabel('Your tag in it').fill(tag);
  await form.getByLabel('Invite code').fill(code);
  await press(page, 'Create the group');
  await sees(page, 'it is not shown again');
}

test('a member creates a group and another joins it with the invite code', () => withSite(async ({ visitor, errors }) => {
  const founder = await visitor();
  await createGroup(founder, 'The Workshop', 'ann', 'oak door');
  assert.match(await founder.locator('#key-shown').textContent(), /^[0-9a-f]{32}$/);
  assert.equal(await founder.locator('#created-group').textContent(), 'The Workshop');  // as it was typed
  await press(founder, 'Continue');
  await founder.getByLabel('Provider key').waitFor();
  assert.ok(await founder.locator('#key-shown').isVisible());  // the key that is shown only once stays in view
  await founder.getByRole('link', { name: 'Continue without a key' }).click();
  await founder.getByRole('navigation').waitFor();
  await go(founder, 'Settings');
  await founder.getByRole('heading', { name: 'Group The Workshop', exact: true }).waitFor();
  await go(founder, 'My Graph');
  await addBranch(founder, 'The lathe', 'BOUGH_MASTERY');
  // Opened again, the first page shows the identity that the browser knew, whole, and Continue opens its graph again,
  // asking for no invite code.
  await founder.goto('/');
  await founder.locator('#who').waitFor();
  await settled(founder);
  assert.equal(await founder.getByLabel('Your member tag').inputValue(), 'ann');
  assert.equal(await founder.locator('#who').getByLabel('Group').inputValue(), 'The Workshop');
  await press(founder, 'Continue');
  await founder.getByRole('link', { name: 'Continue without a key' }).click();
  await founder.getByRole('navigation').waitFor();
  const reopened = JSON.parse(await founder.evaluate(() => sessionStorage.getItem('orrivane.session')));
  assert.equal(reopened.active_db, '~/.qrv-kg/theworkshop.group.db');
  assert.equal(reopened.contributor_tag, 'ann');

  const member = await visitor();  // a browser of its own
  await member.goto('/');
  await member.getByLabel('A member of an organisation').check();
  await member.getByLabel('Your member tag').fill('bo');
  await member.locator('#who').getByLabel('Group').fill('The_Workshop');
  await member.locator('#who').getByLabel('Invite code').fill('oak');
  await press(member, 'Continue');
  await sees(member, 'Incorrect invite code');
  errors.length = 0;  // the refused join is logged by the browser
  await member.locator('#who').getByLabel('Invite code').fill('oak door');
  await press(member, 'Continue');
  await member.getByLabel('Provider key').waitFor();
  assert.equal(await member.getByRole('button', { name: 'Create the group' }).isVisible(), false);
  await member.getByRole('link', { name: 'Continue without a key' }).click();
  await member.getByRole('navigation').waitFor();
  await go(member, 'My Graph');
  await addBranch(member, 'The garden', 'BOUGH_CARE');
  await go(member, 'Coverage');
  await member.getByRole('row', { name: 'Care' }).locator('summary').click();
  assert.deepEqual(await member.locator('thead th').allTextContents(), ['Bough', 'ann', 'bo']);
  // The mediation page offers as the other party the group's other members with commitments, by their tags, and no
  // file's name.
  await addLeaf(founder, 'Turning bowls', ['BOUGH_MASTERY']);
  await addLeaf(member, 'Weeding the beds', ['BOUGH_CARE']);
  await member.goto('/mediate');
  await sees(member, 'Their member tag, such as ann.');

  // A person whose name is the group's has a graph of their own: a group's files are named apart from anyone's.
  const passerBy = await visitor();
  await arrive(passerBy, { name: 'The Workshop' });
  const passing = JSON.parse(await passerBy.evaluate(() => sessionStorage.getItem('orrivane.session')));
  assert.equal(passing.active_db, '~/.qrv-kg/theworkshop.db');
}));

/** Adds a Leaf to the graph of the page's session, wired straight to `ends`, as the editor's form would. */
async function addLeaf(page, name, ends) {
  const { session_id: id } = await page.evaluate(() => JSON.parse(sessionStorage.getItem('orrivane.session')));
  const created = await page.request.post('/nodes/create', { data: {
    session_id: id, name, description: `Practising ${name.toLowerCase()} with friends every single week`,
    basal_connections: ends.map((end) => ({ id: end, weight: 0.8 })),
  } });
  assert.ok(created.ok(), await created.text());
}

/** Goes through the first page into the group as `tag`, without a key, and adds a Leaf of theirs. */
async function joinGroup(page, tag, group, code, leaf) {
  await page.goto('/');
  await page.getByLabel('A member of an organisation').check();
  await page.getByLabel('Your member tag').fill(tag);
  await page.locator('#who').getByLabel('Group').fill(group);
  await page.locator('#who').getByLabel('Invite code').fill(code);
  await press(page, 'Continue');
  await page.getByRole('link', { name: 'Continue without a key' }).click();
  await page.getByRole('navigation').waitFor();
  await go(page, 'My Graph');
  await addBranch(page, leaf, 'BOUGH_MASTERY');
  await press(page, 'Add a Leaf here');
  await answer(page, 'Add', { name: leaf, description: `Looking after ${leaf} every week of the year` });
  await closed(page);
}

test('two members of a group meet in its roster, and the admin removes one, who is told', () => withSite(async ({ visitor, errors }) => {
  const founder = await visitor();
  await createGroup(founder, 'Mill', 'ann', 'grain');
  const key = await founder.locator('#key-shown').textContent();
  await joinGroup(founder, 'ann', 'Mill', 'grain', 'The wheel');

  const member = await visitor();  // a browser profile of its own
  await joinGroup(member, 'bo', 'Mill', 'grain', 'The sacks');

  for (const [page, leaves] of [[founder, ['Oiling', 'Milling']], [member, ['Weighing', 'Sweeping']]]) {
    for (const leaf of leaves) await addLeaf(page, leaf, ['BOUGH_MASTERY']);
  }
  await go(founder, 'Health');  // A member's brief is their own Leaves, without the words meant for the model.
  await sees(founder.locator('#health-tab section', { hasText: 'In brief' }), 'The wheel');
  assert.doesNotMatch(await founder.locator('#health-tab').innerText(), /CONTEXT|stakeholder/);
  await sees(founder, 'Boughs with a live Leaf');
  assert.doesNotMatch(await founder.locator('#health-tab').innerText(), /claimed as your own/);  // a person's alone
  // The split names the other members' Leaves too.
  const split = founder.locator('#health-tab section', { hasText: 'Where it could come apart' });
  await sees(split, 'Cohesion (λ₂)');
  assert.match(await split.innerText(), /Weighing/);
  assert.doesNotMatch(await split.innerText(), /MAN_/);
  await go(founder, 'Settings');
  await press(founder, 'Clear Branches and Leaves');  // The group's graph is every member's.
  await sees(founder.getByRole('dialog'), 'Every Branch and Leaf of every member of the organisation is removed');
  await press(founder.getByRole('dialog'), 'Cancel');
  await closed(founder);
  const members = founder.getByRole('list', { name: 'Members' }).getByRole('listitem');
  await members.nth(1).waitFor();
  assert.deepEqual(await members.allTextContents(), ['ann', 'bo']);
  await founder.getByLabel('Admin key').fill('not the key');
  await press(founder, 'Unlock the admin’s controls');
  await sees(founder, 'Incorrect admin key');
  expectRefusal(errors, 403);
  await founder.getByLabel('Admin key').fill(key);
  await press(founder, 'Unlock the admin’s controls');
  await press(founder, 'Remove a member');
  await answer(founder, 'Remove', { tag: 'bo', reason: 'moved away' });
  await closed(founder);
  await sees(founder, 'bo was removed by ann: moved away');
  await press(founder, 'Make a new invite code');
  await sees(founder, 'The old code no longer lets anyone join.');
  const invite = await founder.getByText('The new invite code:').locator('code').textContent();
  assert.match(invite, /^\S+$/);
  await press(founder, 'Rewrite a tag');  // The controls are drawn again, and the code, shown only once, stays.
  await answer(founder, 'Rewrite', { old_tag: 'bo', new_tag: 'bo' });
  await closed(founder);
  assert.equal(await founder.getByText('The new invite code:').locator('code').textContent(), invite);

  // The member's next session on the group's graph brings the notice.
  await expireSession(member);
  await member.goto('/app');
  await sees(member, 'You were removed from this group by ann. Reason given: moved away');
  expectRefusal(errors, 404);
  await go(member, 'Settings');
  await member.getByRole('list', { name: 'Removed members' }).waitFor();

  await press(founder, 'Delete the group');
  await answer(founder, 'Delete', { confirm: 'Mil' });
  await sees(founder, 'Type Mill to delete the group.');
  await answer(founder, 'Delete', { confirm: 'Mill' });
  await founder.waitForURL('/');
  const { groups } = await (await founder.request.get('/session/groups')).json();
  assert.deepEqual(groups, []);
  // The member's tab, still on the group, is told that it is gone, forgets it and is shown the way out.
  await member.reload();
  await sees(member, 'This group was deleted by its admin, so its graph can no longer be opened.');
  expectRefusal(errors, 410);
  await member.getByRole('link', { name: 'Go to the first page' }).click();
  await member.waitForURL('/');
  await member.reload();
  assert.equal(await member.getByLabel('Your member tag').inputValue(), '');
}));

test('a visitor tries the demo from the first page, once a key saved on the machine pays for it', () => withSite(async ({ visitor, script, seedDemoGraphs, errors }) => {
  const page = await visitor();
  // Where the demonstrations' graphs were never made, nothing of the demo is offered, and the page says why.
  await page.goto('/');
  await sees(page, 'The demo is not offered here: the graphs of Robin Hood and the Merry Men that it runs on were not made');
  assert.equal(await page.getByText('Try the demo').isVisible(), false);
  seedDemoGraphs();
  await page.goto('/');
  // With no key saved, every button of the demo would be refused: it is not offered, and the page says why.
  await sees(page, 'The demo is not offered yet: on this machine it runs on a key saved here, and none is saved.');
  assert.equal(await page.getByText('Try the demo').isVisible(), false);
  await page.goto('/#demo');
  await sees(page, 'The demo is not offered yet');
  assert.equal(await page.getByRole('button', { name: 'Open Robin Hood’s graph' }).isVisible(), false);
  // Nor does the Settings tab link to it.
  const other = await visitor();
  await arrive(other, { name: 'Bea' });
  const settings = async () => {
    await go(other, 'Settings');
    await other.getByRole('link', { name: 'Change track or member' }).waitFor();
    return other.getByRole('link', { name: 'Try the demo' }).count();
  };
  assert.equal(await settings(), 0);

  const owner = await visitor();
  await arrive(owner, { name: 'Ada', key: KEY });
  await page.goto('/');
  await page.locator('#who').waitFor();
  assert.equal(await page.getByText('The demo is not offered').isVisible(), false);
  await other.reload();
  assert.equal(await settings(), 1);
  await page.getByText('Try the demo').click();
  await script({ rules: [{ when: 'PRACTICAL WISDOM — AGENTIC', replies: [{ status: 400 }] }] });
  await press(page, 'Robin and Little John face the Sheriff’s convoy');
  await sees(page, 'The options could not be rated: the model call failed or was refused.');
  expectRefusal(errors, 502);
  const rated = (name, severity) => ({ name, impacts: [{ id: 'BOUGH_CARE', severity }] });
  await script({
    rules: [
      { when: 'practically executable', replies: [{ json: { flag: 'clean' } }] },
      // The model leaves the second option out for everyone: it has no mean to show.
      { when: 'PRACTICAL WISDOM — AGENTIC', replies: [{ json: { options: [rated('Distribute to villages', 'STRENGTHEN')] } }] },
      { when: 'NARRATIVE SYNTHESIS', replies: ['Robin and Marian lean to the villages; Little John to the band.'] },
      { when: 'helping a group formulate a governance rule', replies: ['Share the stores by each household’s need.'] },
      { when: 'causal analyst assessing a specific proposed action', replies: [{ json: { impacts: [{ id: 'BOUGH_MASTERY', severity: 'DESTROY' }] } }] },
      { when: 'structural rights analysis result to a non-technical', replies: ['Little John is left no way to keep the band going.'] },
    ],
  });
  await press(page, 'Robin, Little John and Marian share out the stores');
  await sees(page, 'Robin and Marian lean to the villages; Little John to the band.');
  assert.deepEqual(await page.locator('.demo-matrix thead th').allTextContents(), ['Option', 'Robin Hood', 'Little John', 'Maid Marian', 'Mean']);
  assert.equal(await page.locator('.demo-matrix tbody tr').count(), 2);
  assert.deepEqual(await page.locator('.demo-matrix tbody tr').nth(1).locator('td').allTextContents(), Array(4).fill('not rated'));

  await press(page, 'Suggest a rule');
  await page.waitForFunction(() => document.querySelector('[name=custom_rule]').value !== '');
  assert.equal(await page.getByLabel('Your own rule').inputValue(), 'Share the stores by each household’s need.');
  assert.ok(await page.getByLabel('My own rule').isChecked());
  await press(page, 'Test the rule');
  await sees(page, 'Little John is left no way to keep the band going.');
  const verdict = page.getByRole('region', { name: 'Rights verdict' });
  await verdict.getByText('Custom rule').waitFor();
  assert.ok((await verdict.getByRole('list', { name: 'Share of the burden' }).getByRole('listitem').count()) > 0);

  await press(page, 'Open Robin Hood’s graph');
  await page.waitForURL('/app#decide');
  const decide = page.locator('#decide-tab');
  await decide.getByLabel('Option').first().waitFor();
  await page.waitForFunction(() => document.querySelector('#decide-tab [name=situation]').value.includes('Locksley'));
  assert.deepEqual(await decide.locator('[name=name]').evaluateAll((inputs) => inputs.map((input) => input.value)), ['Raid the convoy', 'Build alliances']);
  assert.equal(await page.locator('.who').textContent(), 'Robin Hood');
}));

test('a new name opens a graph of its own, which can be copied and then deleted', () => withSite(async ({ visitor, home, errors }) => {
  const page = await visitor();
  const damaged = join(home, '.qrv-kg', 'individual.db');  // No first launch is offered over a graph that can't be read.
  await mkdir(dirname(damaged), { recursive: true });
  await writeFile(damaged, 'not a graph');
  await page.goto('/');
  const unreadable = 'The graph that keeps your name could not be opened, so a new name can\'t be saved here.';
  await sees(page, unreadable);
  await sees(page, 'Cannot open the graph individual.db: ');  // named, but not where it lies on the server
  assert.equal(await page.getByLabel('A member of an organisation').isEnabled(), true);  // which needs no such graph
  await page.getByLabel('Your name').fill('Ann Lee');
  await press(page, 'Continue');
  await sees(page, unreadable);
  assert.equal(await page.evaluate(() => sessionStorage.getItem('orrivane.session')), null);
  assert.equal(await readFile(damaged, 'utf8'), 'not a graph');
  expectRefusal(errors, 500);
  await rm(damaged);

  await arrive(page, { name: 'Ann Lee' });
  const { active_db: graph } = await page.evaluate(() => JSON.parse(sessionStorage.getItem('orrivane.session')));
  assert.equal(graph, '~/.qrv-kg/annlee.db');
  const otherTab = await page.context().newPage();
  await otherTab.goto('/nodes');
  await sees(otherTab, 'No Branches yet.');
  await go(page, 'Settings');
  await press(page, 'Copy this graph');
  await answer(page, 'Copy', { new_name: ' Ann.spare ' });  // named so that it can be deleted, as a new name is
  await closed(page);
  await sees(page, 'Copied to Ann.spare.');  // as it was typed, though its files are named otherwise
  await press(page, 'Delete this identity');
  await page.getByRole('dialog').getByText('Delete the identity Ann Lee?').waitFor();  // as the name was typed
  await answer(page, 'Delete');
  await page.waitForURL('/');
  await page.getByRole('button', { name: 'Continue as Ann.spare' }).waitFor();
  assert.equal(await page.getByRole('button', { name: 'Continue as Ann_Lee' }).count(), 0);
  await page.goBack({ waitUntil: 'commit' });  // A page of the deleted identity opens no graph in its place.
  await page.waitForURL('/');
  await page.getByRole('button', { name: 'Continue as Ann.spare' }).waitFor();
  assert.equal(await page.getByRole('button', { name: 'Continue as Ann_Lee' }).count(), 0);

  await press(otherTab, 'Add a Branch');  // nor does a tab that was left open on it
  await answer(otherTab, 'Add', { name: 'Family', bough: 'BOUGH_CARE' });
  await otherTab.waitForURL('/');
  expectRefusal(errors, 404);
  assert.deepEqual((await (await page.request.get('/personal-graphs')).json()).graphs, ['annspare']);

  // However many graphs the machine keeps, each can be chosen.
  for (const name of ['Ada', 'Bo', 'Cy', 'Di', 'Ed', 'Flo', 'Gus', 'Hu', 'Ida']) {
    await writeFile(join(home, '.qrv-kg', `${name}.db`), '');
    await writeFile(join(home, '.qrv-kg', `${name}_onboarded`), '');
  }
  await page.reload();
  const offered = page.getByRole('button', { name: /^Continue as / });
  await offered.last().waitFor();
  for (const button of await offered.all()) {
    const { x } = await button.boundingBox();
    assert.ok(x >= 0, `${await button.textContent()} is off the page`);
  }
}));

test('a name without a letter is refused on the first page, and an accent or a blank of another script keeps a name its own', () => withSite(async ({ visitor, errors }) => {
  const page = await visitor();
  await arrive(page, { name: 'ann' });
  await page.goto('/');
  await page.locator('#who').waitFor();
  await settled(page);
  const name = page.getByLabel('Your name');
  await name.fill('!!!');
  await press(page, 'Continue');
  await sees(page, '\'!!!\' can\'t be a name: a name needs at least one letter or digit.');
  assert.equal(await name.inputValue(), '!!!');
  expectRefusal(errors, 400);
  // The browser still knows the person as who they were: a new tab opens their graph, not one of the refused name.
  const tab = await page.context().newPage();
  await tab.goto('/app');
  await tab.getByRole('navigation').waitFor();
  assert.equal(JSON.parse(await tab.evaluate(() => sessionStorage.getItem('orrivane.session'))).active_db, '~/.qrv-kg/ann.db');

  const opened = async (typed) => {
    const visiting = await visitor();
    await arrive(visiting, { name: typed });
    return JSON.parse(await visiting.evaluate(() => sessionStorage.getItem('orrivane.session'))).active_db;
  };
  assert.match(await opened('José'), /^~\/\.qrv-kg\/jos__[0-9a-f]{12}\.db$/);
  assert.equal(await opened('ann\u00a0'), '~/.qrv-kg/ann.db');  // a blank at the end, of whatever script, is none
  assert.deepEqual((await (await page.request.get('/personal-graphs')).json()).names, ['ann', 'José']);
  // The page sends the name as typed and the service names the graph: a blank of any script inside it is a space.
  assert.equal(await opened('Bea Kay'), '~/.qrv-kg/beakay.db');
  assert.equal(await opened('bea\u3000kay'), '~/.qrv-kg/beakay.db');
  assert.equal(await opened('bea\u00a0kay'), '~/.qrv-kg/beakay.db');
}));

const DECIDE = {
  rules: [
    { when: 'The 8 life domains are:', replies: [{ json: { boughs: ['BOUGH_CARE', 'BOUGH_MASTERY'] } }] },
    { when: 'These life domains have no declared commitments', replies: [{ json: { BOUGH_CARE: 'Your mother lives here.' } }] },
    { when: 'practically executable', replies: [{ json: { flag: 'clean', issue: null } }] },
    { when: 'OPTION: Move\n', replies: [{ json: { flag: 'flagged', issue: 'The visa ends in May.' } }] },
    { when: 'OPTION: Stay\n', replies: [{ status: 400 }] },
    { when: 'AGENTIC OPTION ASSESSMENT', replies: ['I would rather not.'] },
    { when: 'Logical Self-Defense', replies: [{ json: { options: [{ name: 'Move', stated_premises: ['Better pay'] }], cross_tensions: [] } }] },
    { when: 'SYNTHESIS OPENING (CALL A)', replies: [{ json: { opening_insight: 'Your graph holds no work yet.' } }] },
    { when: 'SYNTHESIS OPENING (CALL B)', replies: ['Your graph is quiet on work. What draws you to Lyon?'] },
    { when: 'CALL A (STRUCTURE)', replies: [{ json: { search_query: 'Lyon visas' } }] },
    { when: 'DECIDE NARRATIVE', replies: ['Moving trades your mother’s nearness for pay.'] },
  ],
};

test('a decision goes from the readiness of the graph to the logged choice', () => withSite(async ({ visitor, script, release, prompts, errors }) => {
  const page = await visitor();
  await arrive(page, { name: 'Bea', key: KEY });
  await script(DECIDE);
  await go(page, 'Decide');
  const tab = page.locator('#decide-tab');
  await sees(page, 'Name your options');
  await press(page, 'Check feasibility');
  await sees(page, 'Name at least one option first.');
  await tab.locator('[name=situation]').fill('An offer in Lyon; the visa ends in May.');
  for (const [at, name] of ['Move', 'Stay'].entries()) await tab.locator('[name=name]').nth(at).fill(name);
  await tab.locator('[name=desc]').nth(1).fill('near her mother');

  await press(page, 'Check readiness');
  const readiness = page.getByLabel('Readiness');
  await readiness.getByText('Most domains that this decision touches').waitFor();
  assert.deepEqual(await readiness.getByRole('listitem').allTextContents(), ['Care — Your mother lives here.', 'Mastery']);
  await readiness.getByRole('link', { name: 'Talk it through in the Explorer' }).waitFor();
  await script({ rules: [{ when: 'The 8 life domains are:', replies: [{ json: { answer: [1, 2] } }] }] });
  await press(page, 'Check readiness');
  await sees(page, 'The model could not say which domains this decision touches');
  await press(page, 'Check feasibility');
  await sees(page, 'may not be possible: The visa ends in May.');
  await sees(page, 'could not be checked: the model call failed or its answer could not be read.');

  await press(page, 'Assess all');
  await sees(page, 'The options could not be rated: the model replied, but its reply could not be read.');
  expectRefusal(errors, 500);
  await script({ rules: [{ when: 'AGENTIC OPTION ASSESSMENT', replies: [
    { tool_calls: [{ name: 'get_all_commitments' }] },
    { json: { options: [{ name: 'Move', impacts: [{ id: 'BOUGH_CARE', severity: 'DEGRADE' }, { id: 'BOUGH_MASTERY', severity: 'RUIN' }] }] } }] }] });
  await press(page, 'Assess all');
  const move = page.getByRole('region', { name: 'Move' });
  await move.getByRole('heading', { name: 'Strains your ends' }).waitFor();
  await move.getByText('Incoherence 0.450').waitFor();
  await move.getByText('Care (degrade)').waitFor();
  await move.getByText('Left out: 1 of its ratings could not be read, so that domain is unknown here.').waitFor();
  await move.getByText('The visa ends in May.').waitFor();
  const IMPACT = 'You are modeling the personal impact';
  const rated = async () => (await prompts()).filter((prompt) => prompt.includes(IMPACT)).length;
  const ratedBefore = await rated();
  await script({ rules: [{ when: IMPACT, replies: [{ status: 400, held: true }] }] });
  const stay = page.getByRole('region', { name: 'Stay' });
  await press(stay, 'Assess again');
  await press(stay, 'Assess again');  // again, while the first waits on the model
  await sees(stay, 'Still assessing Stay again (up to half a minute): ask again once that is done.');
  await release();
  await sees(stay, 'Stay could not be rated this time either: the model call failed or was refused. Try again, or check your key in Settings.');
  await stay.getByText('Not rated: the model call failed or left this option out.').waitFor();
  // The card said so already, after the run: the model is asked once all the same, however slowly it comes.
  for (let tries = 0; await rated() === ratedBefore && tries < 400; tries += 1) await new Promise((done) => setTimeout(done, 50));
  assert.equal(await rated(), ratedBefore + 1);
  assert.match((await prompts()).filter((prompt) => prompt.includes(IMPACT)).at(-1), /DESCRIPTION: near her mother\n/,
    'an option that the assessment left out is rated again with what was typed for it');
  await script({ rules: [{ when: IMPACT, replies: [{ status: 400 }] }] });
  await press(move, 'Assess again');
  await sees(move, 'Move could not be assessed again, so its earlier rating stands: the model call failed or was refused. Try again, or check your key in Settings.');
  await move.getByRole('heading', { name: 'Strains your ends' }).waitFor();

  await tab.locator('[name=reasons]').fill('The pay is better.');
  await press(page, 'Structure');
  assert.match(await page.getByLabel('Argument structure').textContent(), /│ Stated:   Better pay +│/);
  const OPENING = 'SYNTHESIS OPENING (CALL A)';
  await script({ rules: [{ when: OPENING, replies: [{ status: 400 }] }] });
  await press(page, 'Open the dialogue');
  await sees(page, 'The dialogue could not be opened: the model call failed or was refused. Try again, or check your key in Settings.');
  assert.equal(await page.getByText('Let me share what the graph shows').count(), 0);
  await script({ rules: DECIDE.rules.filter(({ when }) => when === OPENING) });
  await press(page, 'Open the dialogue');
  await sees(page, 'What draws you to Lyon?');
  await tab.locator('[name=turn]').fill('Is the visa a problem?');
  await press(page, 'Send');
  await sees(page, 'search the web for “Lyon visas”, but no search came back: web search is not set up here, or it failed.');
  // The dialogue took nothing of that turn, so the message waits to be sent again and is not shown as said.
  assert.equal(await tab.locator('[name=turn]').inputValue(), 'Is the visa a problem?');
  assert.equal(await tab.locator('[role=log] .said').count(), 0);
  // A turn that the model left unanswered, in either of its calls, is told as in every conversation, and what was
  // written stays, after a reload too.
  await tab.locator('[name=turn]').fill('And the pay?');
  const unanswered = [
    ...FAILURES.map((failure) => [{ when: 'CALL A (STRUCTURE)', replies: [failure] }]),
    ...FAILURES.map((failure) => [{ when: 'CALL A (STRUCTURE)', replies: [{ json: {} }] }, { when: 'CALL B (VOICE)', replies: [failure] }]),
  ];
  for (const rules of unanswered) {
    await script({ rules });
    await press(page, 'Send');
    await settled(page);
    assert.equal(await tab.getByRole('alert').innerText(), NO_REPLY, JSON.stringify(rules));
    assert.equal(await page.getByText(/Comparison unavailable|Tell me more about what matters most/).count(), 0, 'a stand-in is no counsel');
    await page.reload();
    await settled(page);
    assert.equal(await tab.locator('[name=turn]').inputValue(), 'And the pay?', `${JSON.stringify(rules)} after a reload`);
  }
  await script({ rules: [{ when: 'DECIDE NARRATIVE', replies: [{ status: 400 }] }] });
  await press(page, 'Narrative');
  await sees(page, 'The trade-off could not be stated: the model call failed or was refused. Try again, or check your key in Settings.');
  await script({ rules: DECIDE.rules.filter(({ when }) => when === 'DECIDE NARRATIVE') });
  await press(page, 'Narrative');
  await sees(page, 'Moving trades your mother’s nearness for pay.');
  await press(page, 'I chose this');
  await sees(page, 'Your choice of Move is logged with the assessment.');

  // Reloaded while the session waits on the model, the page says what it waits for until the answer comes.
  const NARRATIVE = 'DECIDE NARRATIVE';
  const told = async () => (await prompts()).filter((prompt) => prompt.includes(NARRATIVE)).length;
  const toldBefore = await told();
  await script({ rules: [{ when: NARRATIVE, replies: [{ text: 'Late.', delay_ms: 6000 }] }] });
  await press(page, 'Narrative');
  for (let tries = 0; await told() === toldBefore && tries < 400; tries += 1) await new Promise((done) => setTimeout(done, 50));
  await page.reload();
  await sees(page, 'Opening your session: it is still busy with what you sent before');
  assert.equal(await page.locator('main').getAttribute('aria-busy'), null, 'a screen reader hears the wait too');
  await page.getByText('Opening your session').waitFor({ state: 'detached' });

  await page.reload();
  await page.getByRole('region', { name: 'Move' }).waitFor();
  // The form holds what was assessed, so that checking or assessing it again needs nothing typed anew.
  assert.deepEqual(await tab.locator('[name=name]').evaluateAll((inputs) => inputs.map((input) => input.value)), ['Move', 'Stay']);
  assert.equal(await tab.locator('[name=situation]').inputValue(), 'An offer in Lyon; the visa ends in May.');
  await expireSession(page);  // Starting over in the new session clears its options too.
  await press(page, 'Start over');
  await page.getByRole('region', { name: 'Move' }).waitFor({ state: 'detached' });
  expectRefusal(errors, 404, { repeated: true });  // More than one request may find the session ended.
}));

test('an option whose entries in the model\'s reply cannot be told apart is not rated, and its card says why', () => withSite(async ({ visitor, script }) => {
  const page = await visitor();
  await arrive(page, { name: 'Bea', key: KEY });
  await script(DECIDE);
  await go(page, 'Decide');
  const tab = page.locator('#decide-tab');
  for (const [at, name] of ['Move to Lyon', 'Stay put'].entries()) await tab.locator('[name=name]').nth(at).fill(name);
  const strain = [{ id: 'BOUGH_CARE', severity: 'STRAIN' }];
  await script({ rules: [{ when: 'AGENTIC OPTION ASSESSMENT', replies: [{ json: { options: [
    { name: 'Stay rather than move to Lyon', impacts: [{ id: 'BOUGH_CARE', severity: 'DEGRADE' }] },
    { name: 'Move to Lyon', impacts: strain }, { name: 'Wait a year', impacts: strain }] } }] }] });
  await press(page, 'Add an option');
  await tab.locator('[name=name]').nth(2).fill('Wait a year');
  await press(page, 'Assess all');
  await page.getByRole('region', { name: 'Wait a year' }).getByText('Incoherence').waitFor();
  for (const name of ['Move to Lyon', 'Stay put']) {
    await page.getByRole('region', { name }).getByText('Not rated: the model\'s reply named this option in two entries, or '
      + 'beside another option in one, so its ratings could not be told apart.').waitFor();
  }
}));

test('on the Decide tab every field keeps what was written while every other control draws the tab again', () => withSite(async ({ visitor, script }) => {
  const page = await visitor();
  await arrive(page, { name: 'Bea', key: KEY });
  await script(DECIDE);
  await script({ rules: [{ when: 'AGENTIC OPTION ASSESSMENT', replies: [{ json: { options: [
    { name: 'Move', impacts: [{ id: 'BOUGH_CARE', severity: 'DEGRADE' }] }, { name: 'Stay', impacts: [] }] } }] }] });
  await go(page, 'Decide');
  const tab = page.locator('#decide-tab');
  await sees(page, 'Name your options');
  const fields = {
    situation: [tab.locator('[name=situation]'), 'An offer in Lyon; the visa ends in May.'],
    first: [tab.locator('[name=name]').nth(0), 'Move'],
    second: [tab.locator('[name=name]').nth(1), 'Stay'],
    firstDesc: [tab.locator('[name=desc]').nth(0), 'to Lyon'],
    secondDesc: [tab.locator('[name=desc]').nth(1), 'near her mother'],
  };
  for (const [field, value] of Object.values(fields)) await field.fill(value);
  await press(page, 'Assess all');
  await page.getByRole('region', { name: 'Move' }).getByText('Incoherence', { exact: false }).waitFor();
  for (const name of ['reasons', 'correction', 'tension', 'searches', 'turn']) {
    fields[name] = [tab.locator(`[name=${name}]`), `written into ${name}`];
    await fields[name][0].fill(fields[name][1]);
  }
  const chosen = tab.locator('select[name=chosen]');
  await chosen.selectOption('Stay');

  for (const control of ['Check readiness', 'Check feasibility', 'Assess all', 'Add an option']) {
    await press(tab, control);
    await settled(page);
    for (const [name, [field, value]] of Object.entries(fields)) assert.equal(await field.inputValue(), value, `${name} after ${control}`);
    assert.equal(await chosen.inputValue(), 'Stay', `the choice after ${control}`);
  }
  await press(page.getByRole('region', { name: 'Move' }), 'Assess again');
  await settled(page);
  for (const [name, [field, value]] of Object.entries(fields)) assert.equal(await field.inputValue(), value, `${name} after Assess again`);
  await tab.locator('[name=name]').nth(1).fill('Stay on');  // typed since the assessment, which named it Stay
  fields.second[1] = 'Stay on';
  await page.reload();
  await page.getByRole('region', { name: 'Move' }).waitFor();
  await settled(page);
  for (const [name, [field, value]] of Object.entries(fields)) assert.equal(await field.inputValue(), value, `${name} after a reload`);
  assert.equal(await chosen.inputValue(), 'Stay', 'the choice after a reload');

  // While the service is slow to give the assessed options, what was typed is on show, and a reload then loses none.
  await page.route('**/individual/decide/cache/**', async (route) => {
    await new Promise((resolve) => { setTimeout(resolve, 1500); });
    await route.continue();
  });
  for (let time = 0; time < 2; time += 1) {
    await page.reload();
    await tab.locator('[name=name]').nth(1).waitFor();
    assert.equal(await tab.locator('[name=name]').nth(1).inputValue(), 'Stay on', `typed options before the service answers (${time})`);
    assert.equal(await tab.locator('[name=desc]').nth(0).inputValue(), 'to Lyon', `typed options before the service answers (${time})`);
  }
  await page.unroute('**/individual/decide/cache/**');
}));

test('an option whose feasibility check got no answer reads as not checked, never as possible', () => withSite(async ({ visitor, script, errors }) => {
  const page = await visitor();
  await arrive(page, { name: 'Cal', key: KEY });
  await script({ rules: [
    { when: 'practically executable', replies: [{ status: 400 }] },
    // An answer with no flag of the scale, but a sentence: the sentence is shown, as what the check said.
    { when: 'OPTION: Stay\n', replies: [{ json: { flag: 'unclear', issue: 'Visa pending.' } }] },
    { when: 'AGENTIC OPTION ASSESSMENT', replies: [{ json: { options: [{ name: 'Move', impacts: [] }, { name: 'Stay', impacts: [] }] } }] },
  ] });
  await go(page, 'Decide');
  const tab = page.locator('#decide-tab');
  await tab.locator('[name=situation]').fill('An offer in Lyon.');
  for (const [at, name] of ['Move', 'Stay'].entries()) await tab.locator('[name=name]').nth(at).fill(name);
  await press(page, 'Assess all');
  for (const name of ['Move', 'Stay']) await page.getByRole('region', { name }).getByRole('heading', { name: 'Fits your ends' }).waitFor();
  await page.getByRole('region', { name: 'Move' }).getByText('Feasibility not checked: the check against your situation got no answer').waitFor();
  await page.getByRole('region', { name: 'Stay' }).getByText('gave no clear yes or no, so whether it can be done as described '
    + 'is unknown. It said: “Visa pending.”').waitFor();
  await press(page, 'Check feasibility');
  await sees(page, 'Stay could not be checked: the answer gave no clear yes or no. It said: “Visa pending.” Try again.');

  // A run that fails leaves the earlier cards, said to be the earlier assessment's.
  await script({ rules: [{ when: 'AGENTIC OPTION ASSESSMENT', replies: [{ status: 400 }] }] });
  await tab.locator('[name=situation]').fill('An offer in Lyon; the visa came.');
  await press(page, 'Assess all');
  await sees(page, 'The options could not be rated: the model call failed or was refused.');
  expectRefusal(errors, 502);
  await sees(page, 'These are from the earlier assessment: the latest one failed');
  await page.getByRole('region', { name: 'Move' }).getByRole('heading', { name: 'Fits your ends' }).waitFor();
}));

test('a graph is read for its health, written up and audited, and a failed audit keeps its findings', () => withSite(async ({ visitor, script, errors }) => {
  const page = await visitor();
  await arrive(page, { name: 'Ada', key: KEY });
  await go(page, 'Health');
  await sees(page, 'Nothing to tell yet.');
  await sees(page, 'No verdict has been recorded yet.');
  await go(page, 'My Graph');
  await addBranch(page, 'Stay strong', 'BOUGH_VITALITY');
  await go(page, 'Health');
  await sees(page, 'Boughs with a Branch: 1 of 8');
  await sees(page.locator('#health-tab section', { hasText: 'In brief' }), 'Personal goals: Stay strong');
  assert.doesNotMatch(await page.locator('#health-tab').innerText(), /PERSONAL CONTEXT|personalise your question|this person|PRIOR PATTERN/);
  await page.locator('select[name=mode]').selectOption('verdict');
  await press(page, 'Write the report');
  await sees(page, 'No maxim has been tested in this session yet. Test one in the Test tab');
  expectRefusal(errors, 400);
  await page.locator('select[name=mode]').selectOption('snapshot');
  await script({ queue: ['Your graph is **young**.'] });
  await press(page, 'Write the report');
  await sees(page, 'young');
  // The tab is drawn again when it is shown again, and the report written is still there.
  await page.locator('#health-tab .cards').evaluate((cards) => { cards.dataset.drawn = 'before'; });
  await go(page, 'Test');
  await go(page, 'Health');
  await page.locator('#health-tab .cards:not([data-drawn])').waitFor();
  await sees(page, 'young');
  await script({ otherwise: { status: 500 } });
  await press(page, 'Write the report');
  await sees(page, 'The report could not be written: the model call failed or was refused. Try again.');
  await script({ otherwise: 'What matters most to you here?' });

  await go(page, 'Audit');
  await sees(page, 'Not audited in this session yet.');
  await script({ rules: [{ when: 'GRAPH COHERENCE AUDIT', replies: [{ json: { findings: [] } }] }] });
  await press(page, 'Run the audit');
  await sees(page, 'The audit found no problems in your graph.');

  const finding = { id: 'f1', type: 'gap', severity: 'high', title: 'Care has no Branch', explanation: 'Nobody is cared for.',
    nodes_involved: ['BOUGH_CARE'], proposal: 'Add one.', fix_actions: [{ op: 'create_branch', name: 'Family', desc: '', bough_id: 'BOUGH_CARE' }] };
  // A fix that names a Branch the graph doesn't hold changes nothing, and is not taken for done.
  const astray = { ...finding, id: 'f4', title: 'A Branch astray', nodes_involved: ['gone'],
    fix_actions: [{ op: 'rewire_branch_bough', branch_id: 'gone', to_bough_id: 'BOUGH_CARE' }] };
  await script({ rules: [{ when: 'GRAPH COHERENCE AUDIT', replies: [{ json: { findings: [finding, { ...finding, id: 'f2', title: 'A second gap' }, astray] } }] }] });
  await press(page, 'Run the audit');
  await sees(page, 'Care has no Branch');
  const first = page.getByRole('region', { name: 'Care has no Branch' });
  await press(first, 'Apply fix');
  await sees(first, 'Resolved');
  await sees(page.getByRole('region', { name: 'A second gap' }), 'Overtaken by another fix');
  const stray = page.getByRole('region', { name: 'A Branch astray' });
  await press(stray, 'Apply fix');
  await sees(stray, 'Step 1 of 1 failed, so the rest was not applied: it changed nothing, since a node that it names is not in the graph.');
  assert.equal(await stray.getByText('Resolved', { exact: true }).count(), 0);
  await go(page, 'Decide');  // A decision reads the graph as it stands, findings and all.
  await sees(page, '1 finding of the audit of your graph is still open.');
  await go(page, 'Audit');

  await script({ rules: [{ when: 'GRAPH COHERENCE AUDIT', replies: [{ status: 400 }] }] });
  await press(page, 'Run the audit');
  await sees(page, 'The audit could not be run');
  await sees(first, 'Resolved');
  expectRefusal(errors, 502);

  const merge = { ...finding, id: 'f3', title: 'Two Branches for one end', type: 'redundancy', nodes_involved: [], fix_actions: [] };
  await script({ rules: [
    { when: 'GRAPH COHERENCE AUDIT', replies: [{ json: [merge] }] },
    { when: 'CALL A (STRUCTURE)', replies: [{ status: 400 }, { json: { pedagogical_move: 'PROPOSE' } }, { json: { voice_scaffold: 'Rename it.', ready_to_act: true,
      fix_actions: [{ op: 'create_branch', name: 'Neighbours', desc: 'Being a good neighbour', bough_id: 'BOUGH_DIALECTIC' }],
      findings_to_resolve: ['f3', 'made-up'] } }] },
    { when: 'CALL B (VOICE)', replies: ['Shall I add Neighbours?'] },
  ] });
  await expireSession(page);  // The page sat open past the sweep of idle sessions; the audit runs in a new one.
  await press(page, 'Run the audit');
  await sees(page, 'Two Branches for one end');
  expectRefusal(errors, 404);
  await page.getByLabel('Your message').fill('Yes, add it.');
  await press(page, 'Send');
  await sees(page, 'No answer came: the model call failed or was refused. Send it again.');
  assert.equal(await page.getByLabel('Your message').inputValue(), 'Yes, add it.');
  assert.equal(await page.locator('#chat .reply').count(), 0);
  // A plan that came but says nothing is told as unread, not as a call that failed.
  await press(page, 'Send');
  await sees(page, "An answer came, but the model's plan for it could not be read, so nothing was said or done. Send it again.");
  assert.equal(await page.getByLabel('Your message').inputValue(), 'Yes, add it.');
  assert.equal(await page.locator('#chat .reply').count(), 0);
  await press(page, 'Send');
  await sees(page, 'Shall I add Neighbours?');
  await press(page, 'Make these changes');
  await page.locator('.working').waitFor({ state: 'detached' });
  await sees(page.getByRole('region', { name: 'Two Branches for one end' }), 'Resolved');
  assert.equal(await page.getByRole('button', { name: 'Make these changes' }).count(), 0);

  await go(page, 'Tree');
  await page.getByRole('img', { name: /^Map of 0 Leaves and the 16 ends/ }).waitFor();
  await sees(page, 'Family');
  await sees(page, 'Neighbours');

  // Two pairs of Leaves that share nothing have no split; joined, the Leaves of nobody in particular stand for
  // themselves in it, by their names.
  for (const [name, ends] of [['Rowing', ['BOUGH_VITALITY']], ['Swimming', ['BOUGH_VITALITY']], ['Chess', ['BOUGH_MASTERY']],
    ['Singing', ['BOUGH_MASTERY']]]) await addLeaf(page, name, ends);
  await go(page, 'Health');
  const split = page.locator('#health-tab section', { hasText: 'Where it could come apart' });
  await sees(split, 'No split can be measured yet');
  await addLeaf(page, 'Cycling', ['BOUGH_VITALITY', 'BOUGH_MASTERY']);
  await go(page, 'Test');
  await go(page, 'Health');
  await sees(split, 'Cohesion (λ₂)');
  assert.doesNotMatch(await split.innerText(), /MAN_/);
  assert.match(await split.locator('dd').nth(2).innerText(), /Rowing|Swimming|Cycling|Chess|Singing/);

  // A Leaf that a fix moves to a Branch that is gone keeps the Branch that it had.
  const { session_id: sessionId } = await page.evaluate(() => JSON.parse(sessionStorage.getItem('orrivane.session')));
  const { projects, branches } = await (await page.request.get(`/nodes/list?session_id=${sessionId}`)).json();
  const rowing = projects.find(({ name }) => name === 'Rowing').id;
  const move = (id, title, to) => ({ ...finding, id, title, nodes_involved: [id],
    fix_actions: [{ op: 'rewire_leaf_branch', leaf_id: rowing, to_branch_id: to }] });
  // Nor is the step of a fix that stood taken again when the fix is tried again.
  const walks = { ...finding, id: 'm3', title: 'Nothing for walking', nodes_involved: [], fix_actions: [
    { op: 'create_branch', name: 'Walks', desc: '', bough_id: 'BOUGH_VITALITY' }, { op: 'rewire_leaf_branch', leaf_id: rowing, to_branch_id: 'gone' }] };
  await script({ rules: [{ when: 'GRAPH COHERENCE AUDIT', replies: [{ json: [
    move('m1', 'Rowing is for the family', branches.find(({ name }) => name === 'Family').id), move('m2', 'Rowing is for nobody', 'gone'), walks] }] }] });
  await go(page, 'Audit');
  await press(page, 'Run the audit');
  await press(page.getByRole('region', { name: 'Rowing is for the family' }), 'Apply fix');
  await sees(page.getByRole('region', { name: 'Rowing is for the family' }), 'Resolved');
  await settled(page);
  const astrayLeaf = page.getByRole('region', { name: 'Rowing is for nobody' });
  await press(astrayLeaf, 'Apply fix');
  await sees(astrayLeaf, 'Step 1 of 1 failed, so the rest was not applied: it changed nothing');
  const walking = page.getByRole('region', { name: 'Nothing for walking' });
  for (let tried = 0; tried < 2; tried += 1) {
    await press(walking, 'Apply fix');
    await settled(page);
    await sees(walking, 'Step 2 of 2 failed');
  }
  await go(page, 'My Graph');
  await sees(page.getByRole('article', { name: 'Rowing' }), 'Family');
  assert.equal(await page.getByRole('article', { name: 'Walks' }).count(), 1);
}));

test('a person claims a tested maxim and has it read again, without a second verdict being recorded', () => withSite(async ({ visitor, script, errors }) => {
  const page = await visitor();
  await arrive(page, { name: 'Ada', key: KEY });
  await script(DIALOGUE);
  await script(rating({ json: { impacts: [{ id: 'ROOT_CONNECTION', severity: 'STRAIN' }] } }));
  await go(page, 'Test');
  await say(page, `/test ${MAXIM}`);
  await page.getByRole('region', { name: 'Verdict' }).getByRole('heading', { name: 'Permissible' }).waitFor();
  await press(page, 'Save to ledger');
  await sees(page, 'Kept in your ledger.');
  await page.reload();
  await sees(page, 'Kept in your ledger.');
  assert.equal(await page.getByRole('button', { name: 'Save to ledger' }).count(), 0);
  await press(page, 'Claim as mine');
  await sees(page, 'The maxim is marked as your own');

  await page.getByText('Did it read your maxim right?').click();
  await page.waitForFunction(() => document.querySelector('textarea[name=maxim]')?.value.length > 0);
  assert.equal(await page.locator('textarea[name=maxim]').inputValue(), MAXIM);
  await script({ otherwise: 'You read it as honesty that keeps her trust. What did it miss?' });
  await press(page, 'Show how it was read');
  await sees(page, 'What did it miss?');
  await page.getByLabel('What did it miss?').fill('She asked me to keep a secret.');
  await page.locator('textarea[name=maxim]').fill(' ');
  await press(page, 'Rate it again');
  await sees(page, 'Write the maxim that was tested first.');
  await page.locator('textarea[name=maxim]').fill(MAXIM);
  await script(rating({ refusal: true }));
  await press(page, 'Rate it again');
  await sees(page, 'The maxim could not be rated again: the model call failed or was refused.');
  expectRefusal(errors, 502);
  await script(rating({ json: { impacts: [{ id: 'ROOT_CONNECTION', severity: 'DESTROY' }, { id: 'ROOT_JUSTICE', severity: 'DESTROY' }] } }));
  await press(page, 'Rate it again');
  await sees(page, 'This second reading is shown only here: it is not recorded.');
  assert.equal(await page.getByRole('region', { name: 'Verdict' }).count(), 2);

  await go(page, 'Health');
  await page.getByRole('img', { name: /^Incoherence of 1 verdict, oldest first/ }).waitFor();
  await sees(page, 'Filled points are maxims that you claimed as your own.');
  await sees(page.locator('#health-tab section', { hasText: 'In brief' }), `Prior verdicts: Permissible: "${MAXIM}"`);

  // The session keeps its last verdict alone, so a verdict that a later test followed can no longer be claimed.
  const other = 'I will keep the money I find in order to pay my rent.';
  await script({ rules: [{ when: 'pay my rent', replies: [other] }, ...rating({ json: { impacts: [{ id: 'ROOT_JUSTICE', severity: 'DESTROY' }] } }).rules] });
  await go(page, 'Test');
  await say(page, `/test ${other}`);
  await say(page, `/test ${MAXIM}`);
  const earlier = page.locator('.after-verdict').nth(1);
  await press(earlier, 'Claim as mine');
  await sees(earlier, 'only the latest can be claimed');
  await go(page, 'Health');
  await page.getByRole('img', { name: /^Incoherence of 3 verdicts, oldest first/ }).waitFor();
  assert.equal(await page.locator('.chart circle.owned').count(), 1);

  // A last test that reached no verdict is not written up as one.
  await script(rating({ status: 400 }));
  await go(page, 'Test');
  await say(page, `/test ${other}`);
  await sees(page, 'No verdict.');
  await go(page, 'Health');
  await page.locator('select[name=mode]').selectOption('verdict');
  await press(page, 'Write the report');
  await sees(page, 'The last test in this session reached no verdict, so there is none to write about.');
  expectRefusal(errors, 400);
}));

test('the settings calibrate the verdicts and clear the Branches and Leaves but keep the rest', () => withSite(async ({ visitor, script }) => {
  const page = await visitor();
  await arrive(page, { name: 'Ada', key: KEY });
  await go(page, 'My Graph');
  await addBranch(page, 'Stay strong', 'BOUGH_VITALITY');
  await go(page, 'Settings');
  await sees(page, 'The verdicts have not been checked against known cases on this graph yet.');
  await press(page, 'Calibrate');
  await sees(page, 'A strict duty to yourself: could not be rated');
  assert.doesNotMatch(await page.locator('.results').innerText(), /TRANSDUCER_EMPTY|rephrase/);  // the model failed, not the maxim
  assert.equal(await page.locator('.results li').count(), 4);
  await settled(page);  // Nothing could be rated, so nothing was checked, and the check is still due.
  await sees(page, 'The verdicts have not been checked against known cases on this graph yet.');
  assert.equal(await page.getByText(/^Last checked/).count(), 0);
  await script(rating({ json: { impacts: [{ id: 'ROOT_JUSTICE', severity: 'DESTROY' }] } }));
  await press(page, 'Calibrate');
  await sees(page, 'expected Contradiction in Conception');  // the verdicts in the words of every other page
  await page.getByText(/^Last checked/).waitFor();
  assert.doesNotMatch(await page.locator('.results').innerText(), /HARD_VETO|SOFT_FAIL|APPROVED/);

  await press(page, 'Clear Branches and Leaves');
  await answer(page, 'Clear');
  await closed(page);
  await sees(page, 'Removed 0 Leaves and 1 Branch.');
  await go(page, 'My Graph');
  await sees(page, 'No Branches yet.');

  // Once answered, whether to be asked what was let go of is yes or no: there is no going back to undecided.
  await go(page, 'Settings');
  const consent = page.getByLabel('Ask what I have let go of');
  await consent.waitFor();
  assert.deepEqual(await consent.locator('option').allTextContents(), ['Not decided', 'Yes, ask now and then', 'No, never ask']);
  await consent.selectOption('Yes, ask now and then');
  await press(page, 'Save check-ins');
  await sees(page, 'Saved.');
  await page.reload();
  await consent.waitFor();
  assert.deepEqual(await consent.locator('option').allTextContents(), ['Yes, ask now and then', 'No, never ask']);
  assert.equal(await consent.inputValue(), 'true');
}));

test('a newcomer thinks aloud, changes what it proposes and adds it to the graph', () => withSite(async ({ visitor, script, release }) => {
  const page = await visitor();
  await arrive(page, { name: 'Ada', key: KEY });
  const think = page.getByRole('region', { name: 'Think' });
  await press(think, 'Start thinking');
  await sees(think, 'What has been on your mind lately?');
  await script({ otherwise: { text: 'What does singing give you?', held: true } });
  await think.getByRole('textbox').fill('I sing in a choir every week.');
  await think.getByRole('textbox').press('Enter');
  await sees(think, 'Thinking');
  await page.reload();  // The session is busy with the message until the model answers, and the page says so.
  await sees(page, 'Opening your session: it is still busy with what you sent before');
  await release();
  await sees(think, 'What has been on your mind lately?');
  assert.equal(await page.getByText('Opening your session').count(), 0);

  await script({
    queue: [{ status: 400 }, { tool_calls: [{ name: 'propose_node', arguments: { name: 'Choir', bough: 'aesthetics' } }] }, 'Done.'],
    rules: [
      { when: 'Their refinement request:', replies: [{ json: [{ name: 'Singing together', description: 'Every week.', basal_connections: ['BOUGH_AESTHETICS'], action: 'new' }] }] },
      { when: 'produce a short title', replies: ['Singing in a choir'] },
    ],
  });
  await press(think, 'Close and review');
  await sees(think, 'Close it again to try once more.');
  await press(think, 'Close and review');
  await sees(think.getByRole('listitem'), 'Choir');
  await think.getByLabel('Change them').fill('Call it singing together.');
  await press(think, 'Change them');
  await sees(think, 'Singing together');
  assert.equal(await think.getByRole('button', { name: 'Add to my graph' }).count(), 1, 'only under the reworded list');
  await press(think.locator('.reply').last(), 'Add to my graph');
  await sees(think, '1 Branch added: Singing together.');
  await sees(page.getByRole('region', { name: 'Reflect' }).getByRole('listitem'), 'Singing in a choir');  // Closed, so listed.
  await page.reload();
  await sees(page.getByRole('region', { name: 'Think' }), '1 Branch added: Singing together.');

  const reflect = page.getByRole('region', { name: 'Reflect' });
  await reflect.getByLabel('About you').fill('  I work nights.  ');
  await press(reflect, 'Save');
  await sees(reflect, 'Saved.');
  const past = reflect.getByRole('listitem').first();
  await past.getByRole('button', { name: 'Favourite' }).click();
  await past.getByRole('button', { name: 'Favourite', pressed: true }).waitFor();
  await press(past, 'Continue');
  await sees(think, 'I sing in a choir every week.');
  await script({ rules: [{ when: 'extract the principle', replies: ['{"maxim": "I will sing every week to keep my friends"}'] }] });
  await press(reflect, 'Take this to Test');
  await page.waitForFunction(() => document.querySelector('#test-tab textarea').value.startsWith('/test '));
  assert.equal(await page.locator('#test-tab textarea').inputValue(), '/test I will sing every week to keep my friends');
}));

test('a member goes on with Org Reflect in the session that replaces one that expired', () => withSite(async ({ visitor, script, prompts, errors }) => {
  const page = await visitor();
  await arrive(page, { member: 'ann', key: KEY });
  await script({ rules: [  // The last that a prompt holds answers it.
    { when: 'I plan the rota.', replies: ['Who asks you for the nights?'] },
    { when: 'Nobody wants the nights.', replies: ['What would be fair to the others?'] },
  ], otherwise: 'What is your role in the group?' });
  const reflect = page.getByRole('region', { name: 'Org Reflect' });
  await press(reflect, 'Start thinking');
  await sees(reflect, 'What is your role in the group?');
  await reflect.getByRole('textbox').fill('I plan the rota.');
  await reflect.getByRole('textbox').press('Enter');
  await sees(reflect, 'Who asks you for the nights?');

  await expireSession(page);
  await reflect.getByRole('textbox').fill('Nobody wants the nights.');
  await reflect.getByRole('textbox').press('Enter');
  await sees(reflect, 'What would be fair to the others?');
  expectRefusal(errors, 404);
  await sees(reflect, 'I plan the rota.');
  assert.equal(await page.getByText('starts afresh').count(), 0);
  assert.match((await prompts()).at(-1), /I plan the rota\.[\s\S]*Nobody wants the nights\./, 'the new session took the conversation up');
}));

test('a principle that Think offers to test is tested there, and the conversation goes on after the verdict', () => withSite(async ({ visitor, script }) => {
  const page = await visitor();
  await arrive(page, { name: 'Ada', key: KEY });
  await go(page, 'My Graph');  // Leaves in two Boughs, so that Think may offer a test.
  for (const [branch, bough, leaf] of [['Family', 'BOUGH_CARE', 'Sunday calls'], ['Running', 'BOUGH_VITALITY', 'River runs']]) {
    await addBranch(page, branch, bough);
    await press(page.getByRole('article', { name: branch }), 'Add a Leaf here');
    await answer(page, 'Add', { name: leaf, description: `${leaf}, every week of the year without fail` });
    await closed(page);
  }
  await script({
    rules: [
      { when: "classify the Person's intent", replies: [{ json: { intent: 'test' } }] },
      { when: 'Formulate it as a first-person maxim', replies: [{ json: { maxim: MAXIM, offer_text: 'Shall we test it?' } }] },
      ...DIALOGUE.rules, ...rating({ json: { impacts: [{ id: 'ROOT_CONNECTION', severity: 'STRENGTHEN' }] } }).rules,
    ],
    otherwise: 'Go on.',
  });
  await go(page, 'Build');
  const think = page.getByRole('region', { name: 'Think' });
  const tell = async (text) => {
    await think.getByRole('textbox', { name: 'Your message' }).fill(text);
    await think.getByRole('textbox', { name: 'Your message' }).press('Enter');
    await settled(page);
  };
  await press(think, 'Start thinking');
  for (const line of ['My sister asked me.', 'I lied once.', 'I want her trust.']) await tell(line);
  await sees(think, 'Shall we test it?');
  await tell('yes');
  await press(think, 'No');  // The verdict offers to add the maxim to the graph.
  await settled(page);
  await tell('What now?');
  await sees(think.getByRole('log').locator('.said').last(), 'What now?');

  // Closed elsewhere, the conversation takes no more messages here, and what was typed waits for a new start.
  const { session_id: id } = await page.evaluate(() => JSON.parse(sessionStorage.getItem('orrivane.session')));
  assert.ok((await page.request.post('/explore/think/close', { data: { session_id: id } })).ok());
  await tell('And then?');
  await sees(think, 'This conversation has been closed, so your message was not sent. Start again below.');
  await press(think, 'Start thinking');
  await settled(page);
  assert.equal(await think.getByRole('textbox', { name: 'Your message' }).inputValue(), 'And then?');
  assert.equal(await think.getByRole('log').locator('.said').count(), 0);
}));

test('a member seeds the organisation from a description and a document', () => withSite(async ({ visitor, script, errors }) => {
  const page = await visitor();
  await arrive(page, { member: 'ops', key: KEY });
  const seeder = page.getByRole('region', { name: 'Seed from a description' });
  const project = (name, end) => ({ name, description: `${name}.`, basal_ends: [{ end_id: end, rel: 'FURTHERS', weight: 0.8 }] });
  await script({
    rules: [{
      when: 'INSTITUTIONAL SEEDER',
      replies: [{ json: { stakeholders: [
        { id: 'x', name: 'Acme Food Bank', projects: [project('Deliveries', 'BOUGH_CARE'), project('Stock', 'BOUGH_MASTERY'), project('Vans', 'BOUGH_VITALITY')] },
        { id: 'leeds', name: 'Leeds Council', projects: [project('Grants', 'BOUGH_POLITEIA')] }] } }],
    }],
  });
  await seeder.getByLabel('Description').fill('A food bank in Leeds.');
  await seeder.getByLabel('Documents').setInputFiles({ name: 'about.txt', mimeType: 'text/plain', buffer: Buffer.from('Open on Sundays.') });
  await seeder.getByLabel('Search the web too').check();
  await press(seeder, 'Draft the projects');
  await sees(seeder, 'Acme Food Bank');
  await sees(seeder, 'The web search gave nothing to go on');  // No search key is set.
  await page.reload();  // The draft is kept until it is added.
  await seeder.getByLabel('Project name').first().fill('Home deliveries');
  await seeder.getByRole('checkbox', { name: 'Furthers Mastery (0.8)' }).uncheck();
  await sees(seeder, 'Leeds Council');  // Nothing is written that the person was not shown, nor what they untick.
  await seeder.getByRole('checkbox', { name: 'Add this project' }).nth(2).uncheck();
  // A member adds only their own: the council's project is refused, and nothing of the draft is written.
  await press(seeder, 'Add to the graph');
  await sees(seeder, 'You can only edit your own commitments.');
  expectRefusal(errors, 403);
  await seeder.getByRole('checkbox', { name: 'Add this project' }).nth(3).uncheck();
  await press(seeder, 'Add to the graph');
  await sees(seeder, '2 projects were added to the graph.');

  // A draft of which nothing could be written stays, to be corrected and added again.
  await script({ rules: [{ when: 'INSTITUTIONAL SEEDER', replies: [{ json: { stakeholders: [
    { id: 'x', name: 'Acme Food Bank', projects: [{ ...project('Shelter', 'BOUGH_CARE'), basal_ends: [{ end_id: 'BOUGH_CARE', rel: 'FURTHERS', weight: 'high' }] }] }] } }] }] });
  await seeder.getByLabel('Description').fill('A food bank in Leeds.');
  await press(seeder, 'Draft the projects');
  await press(seeder, 'Add to the graph');
  await sees(seeder, 'Nothing was added to the graph: Shelter: the weight is not a number');
  await seeder.getByRole('checkbox', { name: 'Furthers Care (high)' }).uncheck();
  await press(seeder, 'Add to the graph');
  await sees(seeder, '1 project was added to the graph.');
  await page.goto('/org-commitments');
  await sees(page, 'Home deliveries');
}));

/** Asserts that each of `fields`, [control, what was typed] by name, still holds what was typed, after `control`. */
async function holding(fields, control) {
  for (const [name, [field, typed]] of Object.entries(fields)) assert.equal(await field.inputValue(), typed, `${name} after ${control}`);
}

test('on the Build tab every field keeps what was typed while every other control of the tab is used', () => withSite(async ({ visitor, home, script }) => {
  const page = await visitor();
  await arrive(page, { name: 'Ada', key: KEY });
  await press(page, 'Begin');
  await say(page, 'Stay strong');
  await sees(page, '"Stay strong" is now a Branch.');
  const { active_db: graph } = await page.evaluate(() => JSON.parse(sessionStorage.getItem('orrivane.session')));
  await writeFile(graph.replace('~', home).replace(/\.db$/, '_checkin.json'), '{"last_checkin_at": "2020-01-01T00:00:00"}');
  const build = page.locator('#build-tab');
  const think = page.getByRole('region', { name: 'Think' });
  const leaves = page.getByRole('region', { name: 'What you do' });
  const reflect = page.getByRole('region', { name: 'Reflect' });
  const checkin = page.getByRole('complementary', { name: 'Check-in' });
  const refined = (reply) => script({ rules: [{ when: 'Their refinement request:', replies: [reply] }] });
  await script({ rules: [
    { when: 'produce a short title', replies: ['Singing in a choir'] },
    { when: 'extract the principle', replies: ['{"maxim": "I will sing every week to keep my friends"}'] },
  ] });
  await press(think, 'Start thinking');
  await settled(page);
  await think.getByRole('textbox').fill('I sing in a choir every week.');
  await think.getByRole('textbox').press('Enter');
  await settled(page);
  await script({ queue: [{ tool_calls: [{ name: 'propose_node', arguments: { name: 'Choir', bough: 'aesthetics' } }] }, 'Done.'] });
  await press(think, 'Close and review');
  await sees(think.getByRole('listitem'), 'Choir');
  await press(leaves, 'Add what you do');
  await settled(page);
  await page.reload();  // The month is up, so the check-in is asked for.
  await sees(checkin, 'Have you finished anything this month?');
  await settled(page);

  const fields = {
    walk: [build.getByLabel('Your answer'), 'I want to stay strong for my children.'],
    leaf: [leaves.locator('.composer textarea'), 'I run by the river on Sundays.'],
    refine: [think.getByLabel('Change them'), 'Call it singing together.'],
    about: [reflect.getByLabel('About you'), 'I work nights.'],
  };
  for (const [field, typed] of Object.values(fields)) await field.fill(typed);
  const past = reflect.getByRole('listitem').first();
  const controls = [
    ['Look at my Leaves', () => press(checkin, 'Look at my Leaves'), []],
    ['Skip', () => press(build, 'Skip'), []],
    ['Refresh', () => press(reflect, 'Refresh'), []],
    ['Favourite', () => past.getByRole('button', { name: 'Favourite' }).click(), []],
    ['Read', () => press(past, 'Read'), []],
    ['Take this to Test', async () => {
      await press(reflect, 'Take this to Test');
      await page.waitForFunction(() => document.querySelector('#test-tab textarea').value.startsWith('/test '));
      await go(page, 'Build');
    }, []],
    ['a reload', () => page.reload(), []],
    ['Save', () => press(reflect, 'Save'), []],
    // A request that the model left unanswered leaves the list as it was, and stays to be sent again.
    ['Change them, unanswered', async () => {
      await refined({ status: 400 });
      await press(think, 'Change them');
    }, []],
    ['Change them', async () => {
      await refined({ json: [{ name: 'Singing together', description: 'Every week.', basal_connections: ['BOUGH_AESTHETICS'], action: 'new' }] });
      await press(think, 'Change them');
    }, ['refine']],
    ['Add to my graph', async () => {
      await press(think.locator('.reply').last(), 'Add to my graph');
      await sees(think, '1 Branch added: Singing together.');
    }, []],
    ['Stop', async () => {
      await press(leaves, 'Stop');
      await settled(page);
      await press(leaves, 'Add what you do');
    }, []],
    ['Start thinking', () => press(think, 'Start thinking'), []],
    ['Continue', () => press(reflect.getByRole('listitem').first(), 'Continue'), []],
    ['Finish', async () => {
      await press(build, 'Finish');
      await settled(page);
      await press(build, 'Start the walk');
    }, []],
    ['another reload', () => page.reload(), []],
  ];
  for (const [control, use, sent] of controls) {
    await use();
    await settled(page);
    for (const name of sent) {
      assert.equal(await fields[name][0].inputValue(), '', `${name} is sent by ${control}`);
      delete fields[name];
    }
    await holding(fields, control);
  }
}));

test('on the Build tab the seeder keeps the description and the draft as edited while a member uses every other control', () => withSite(async ({ visitor, script }) => {
  const page = await visitor();
  await arrive(page, { member: 'ops', key: KEY });
  const build = page.locator('#build-tab');
  const seeder = page.getByRole('region', { name: 'Seed from a description' });
  const reflect = page.getByRole('region', { name: 'Org Reflect' });
  const project = (name, end) => ({ name, description: `${name}.`, basal_ends: [{ end_id: end, rel: 'FURTHERS', weight: 0.8 }] });
  await script({ rules: [{ when: 'INSTITUTIONAL SEEDER', replies: [{ json: { stakeholders: [
    { id: 'x', name: 'Acme Food Bank', projects: [
      { ...project('Deliveries', 'BOUGH_CARE'), basal_ends: [...project('', 'BOUGH_CARE').basal_ends, { end_id: 'BOUGH_VITALITY', rel: 'HINDERS', weight: 0.3 }] },
      project('Stock', 'BOUGH_MASTERY')] }] } }] }] });
  await seeder.getByLabel('Description').fill('A food bank in Leeds.');
  await seeder.getByLabel('Search the web too').check();
  await press(seeder, 'Draft the projects');
  await sees(seeder, 'Acme Food Bank');
  await press(reflect, 'Start thinking');
  await settled(page);

  const fields = {
    description: [seeder.getByLabel('Description'), 'A food bank in Leeds, open on Sundays.'],
    name: [seeder.getByLabel('Project name').first(), 'Home deliveries'],
    involves: [seeder.getByLabel('What it involves').first(), 'Vans to the door.'],
    message: [reflect.locator('.composer textarea'), 'I plan the rota.'],
    walk: [build.getByLabel('Your answer'), 'I want us to stay open.'],
  };
  for (const [field, typed] of Object.values(fields)) await field.fill(typed);
  const ticks = {
    search: [seeder.getByLabel('Search the web too'), true],
    added: [seeder.getByRole('checkbox', { name: 'Add this project' }).nth(1), false],
    link: [seeder.getByRole('checkbox', { name: 'Hinders Vitality (0.3)' }), false],
  };
  await ticks.added[0].uncheck();
  await ticks.link[0].uncheck();
  const held = async (control) => {
    await holding(fields, control);
    for (const [name, [tick, checked]] of Object.entries(ticks)) assert.equal(await tick.isChecked(), checked, `${name} after ${control}`);
  };
  for (const [control, use] of [
    ['a reload', () => page.reload()],
    ['Begin', () => press(build, 'Begin')],
    ['Close and review', async () => {
      await press(reflect, 'Close and review');
      await settled(page);
      await press(reflect, 'Start thinking');
    }],
    ['another reload', () => page.reload()],
  ]) {
    await use();
    await settled(page);
    await held(control);
  }
  await press(seeder, 'Add to the graph');
  await sees(seeder, '1 project was added to the graph.');
  await page.goto('/org-commitments');
  await sees(page, 'Home deliveries');
}));

const COLLECTIVE = {
  rules: [
    { when: 'DOMAIN CLASSIFICATION', replies: [{ json: { bough_id: 'BOUGH_CARE', coherence_note: 'It stands alone.' } }] },
    { when: 'AGENTIC OPTION ASSESSMENT', replies: [{ json: { options: [
      { name: 'Move', impacts: [{ id: 'BOUGH_CARE', severity: 'DESTROY', reason: 'Far from her mother.' }] }] } }] },
    { when: 'structural rights analysis', replies: ['Nobody bears more than another.'] },
    { when: 'Produce the structured brief now.', replies: ['1. THE DECISION — whether the family moves by May.'] },
    { when: 'understand a group', replies: ['What is the group deciding, and by when?'] },
  ],
};

test('without a key, an end proposed on the Collective page is kept, filed unclassified and marked for review', () => withSite(async ({ visitor, prompts }) => {
  const page = await visitor();
  await arrive(page, { name: 'Cy' });
  await go(page, 'Collective');
  await page.getByLabel('Project name').fill('Family move');
  await page.getByLabel('Participants').fill('ann, bo');
  await press(page, 'Open or create');
  await sees(page, 'key Family_move');
  await page.getByText('Propose an end').click();
  await page.getByLabel('Requirement (Leaf)').fill('A clinic nearby');
  await page.getByLabel('It serves (Branch)').fill('Health');
  await page.getByLabel('Your name').first().fill('Cy');
  await press(page, 'Propose');
  const end = page.getByRole('region', { name: 'A clinic nearby' });
  await end.getByText('under Health · Understanding · by Cy').waitFor();
  await end.getByText('(automatic classification unavailable — review before ratifying)').waitFor();
  assert.deepEqual(await prompts(), [], 'nothing is sent that nobody pays for');
}));

test('two people on one tab each find only their own name in the Collective page\'s fields', () => withSite(async ({ visitor }) => {
  const page = await visitor();
  const names = () => page.getByLabel('Your name');
  const openProject = async () => {
    await go(page, 'Collective');
    await page.getByLabel('Project name').fill('Family move');
    await page.getByLabel('Participants').fill('ann, bo');
    await press(page, 'Open or create');
    await sees(page, 'key Family_move');
    await page.getByText('Propose an end').click();
  };
  await arrive(page, { name: 'Ann' });
  await openProject();
  await page.getByLabel('Requirement (Leaf)').fill('A clinic nearby');
  await page.getByLabel('It serves (Branch)').fill('Health');
  await names().first().fill('Ann');
  await press(page, 'Propose');
  const end = page.getByRole('region', { name: 'A clinic nearby' });
  await end.getByText('by Ann').waitFor();
  await end.getByLabel('Your name').fill('Ann');
  await names().first().fill('Ann');

  await arrive(page, { name: 'Bo' });
  await go(page, 'Collective');
  await settled(page);
  assert.equal(await page.getByRole('heading', { name: /^Project / }).count(), 0, 'Ann\'s project is not opened for Bo');
  await openProject();
  await end.waitFor();
  assert.ok(await names().count() >= 2, 'the end and the proposal each ask for a name');
  for (const field of await names().all()) assert.equal(await field.inputValue(), '', 'none of Ann\'s names reaches Bo');

  await arrive(page, { name: 'Ann' });
  await openProject();
  assert.equal(await end.getByLabel('Your name').inputValue(), 'Ann', 'what Ann typed is hers again');
}));

test('a person back in one tab under any spelling of her name finds what she typed and had open on every page', () => withSite(async ({ visitor }) => {
  const page = await visitor();
  const typed = {
    test: [() => page.locator('#test-tab .composer textarea'), 'Test', 'Should I tell my sister the truth?'],
    nerova: [() => page.locator('#nerova-tab .composer textarea'), 'Nerova', 'What is a Leaf?'],
    situation: [() => page.locator('#decide-tab [name=situation]'), 'Decide', 'An offer in Lyon; the visa ends in May.'],
    option: [() => page.locator('#decide-tab [name=name]').nth(0), 'Decide', 'Move'],
    audit: [() => page.locator('#chat textarea'), 'Audit', 'Why is the walk a gap?'],
  };
  const project = () => page.getByRole('heading', { name: /^Project / });
  const found = async (who) => {
    for (const [name, [field, tab, value]] of Object.entries(typed)) {
      await go(page, tab);
      await settled(page);
      assert.equal(await field().inputValue(), who === 'Eli' ? value : '', `${name} for ${who}`);
    }
    await go(page, 'Collective');
    await settled(page);
    assert.equal(await project().count(), who === 'Eli' ? 1 : 0, `the open project for ${who}`);
  };
  await arrive(page, { name: 'Eli', key: KEY });
  for (const [field, tab, value] of Object.values(typed)) {
    await go(page, tab);
    await settled(page);
    await field().fill(value);
  }
  await go(page, 'Collective');
  await page.getByLabel('Project name').fill('Family move');
  await page.getByLabel('Participants').fill('eli, bo');
  await press(page, 'Open or create');
  await sees(page, 'key Family_move');

  await arrive(page, { name: 'Finn' });
  await found('Finn');

  // Eli comes back as she spelled her name, as another case of it, and with a mark that the service's key of a name
  // leaves out: one person, who keeps her name as she gave it.
  for (const spelled of ['Eli', 'eli', 'ELI', 'Eli\u034f', 'E\u3164li']) {
    await page.goto('/');
    await page.locator('#who').waitFor();
    await settled(page);
    assert.deepEqual(await page.locator('#continue-as button').allInnerTexts(), ['Continue as Eli', 'Continue as Finn'], spelled);
    await page.getByLabel('Just me').check();
    await page.getByLabel('Your name').fill(spelled);
    await press(page, 'Continue');
    await page.getByRole('navigation').waitFor();
    assert.equal(await page.locator('.masthead .who').innerText(), 'Eli', spelled);
    await found('Eli');
  }
}));

test('on the Collective page every field keeps what was typed or chosen while every other control redraws the page', () => withSite(async ({ visitor, script, errors }) => {
  const page = await visitor();
  await arrive(page, { name: 'Cora', key: KEY });
  await script(COLLECTIVE);
  await go(page, 'Collective');
  await page.getByLabel('Project name').fill('Garden');
  await page.getByLabel('Participants').fill('ann, bo');
  await press(page, 'Open or create');
  await sees(page, 'key Garden');
  const project = page.locator('#project');
  const part = (title) => project.locator('details', { has: page.getByText(title, { exact: true }) });
  await project.locator('textarea[name=options]').fill('Dig — ourselves\nPave');
  await press(page, 'Add options');
  await sees(page, '— ourselves');
  for (const title of ['Briefing', 'Propose an end', 'Assignment of tasks', 'Ratify an option', 'Contest an option']) {
    await part(title).getByText(title, { exact: true }).click();
  }
  const propose = async (leaf) => {
    await project.getByLabel('Requirement (Leaf)').fill(leaf);
    await project.getByLabel('It serves (Branch)').fill('Health');
    await project.locator('input[name=proposed_by]').fill('Cora');
    await press(project, 'Propose');
    await project.getByRole('region', { name: leaf }).waitFor();
  };
  await propose('A clinic nearby');
  await propose('Shade');
  const clinic = project.getByRole('region', { name: 'A clinic nearby' });
  const shade = project.getByRole('region', { name: 'Shade' });

  const fields = {
    name: page.getByLabel('Project name'),
    participants: page.getByLabel('Participants'),
    options: project.locator('textarea[name=options]'),
    answer: project.locator('textarea[name=words]'),
    leaf: project.getByLabel('Requirement (Leaf)'),
    involves: project.getByLabel('What it involves', { exact: true }),
    branch: project.getByLabel('It serves (Branch)'),
    proposer: project.locator('input[name=proposed_by]'),
    clinicName: clinic.getByLabel('Your name'),
    clinicReason: clinic.getByLabel('Reason'),
    shadeName: shade.getByLabel('Your name'),
    shadeReason: shade.getByLabel('Reason'),
    situation: project.locator('input[name=situation]'),
    tasks: project.locator('textarea[name=tasks]'),
    rationale: project.locator('input[name=rationale]'),
    contester: part('Contest an option').locator('input[name=contested_by]'),
    contest: part('Contest an option').locator('input[name=reason]'),
    artifact: project.getByLabel('Artifact text'),
    invite: page.getByLabel('Invite text'),
  };
  const choices = {
    ratified: part('Ratify an option').locator('select'),
    contested: part('Contest an option').locator('select'),
    rights: project.locator('form', { has: page.getByRole('button', { name: 'Run Rights Test' }) }).locator('select'),
  };
  const typed = {};
  for (const [name, field] of Object.entries(fields)) {
    typed[name] = name === 'options' ? 'Hire a gardener — pay someone to dig' : `typed into ${name}`;
    await field.fill(typed[name]);
  }
  for (const choice of Object.values(choices)) await choice.selectOption('Pave');
  const held = async (control) => {
    await settled(page);
    for (const [name, field] of Object.entries(fields)) assert.equal(await field.inputValue(), typed[name], `${name} after ${control}`);
    for (const [name, choice] of Object.entries(choices)) assert.equal(await choice.inputValue(), 'Pave', `${name} after ${control}`);
    for (const title of ['Briefing', 'Propose an end', 'Ratify an option']) assert.ok(await part(title).evaluate((details) => details.open), title);
  };

  // The controls that send none of the typed words, and then those that send some, which leave the rest as they were.
  const controls = [
    ['Ratify on an end', () => press(shade, 'Ratify'), []],
    ['Start the briefing', () => press(project, 'Start the briefing'), []],
    ['Check readiness', () => press(project, 'Check readiness'), []],
    ['Find gaps', () => press(project, 'Find gaps'), []],
    ['Make invite', () => press(project, 'Make invite'), []],
    ['the status filter', async () => {
      for (const status of ['ratified', '']) {
        await project.locator('select[name=status]').selectOption(status);
        await settled(page);
      }
    }, []],
    ['the listed project', () => page.getByRole('button', { name: 'Garden', exact: true }).click(), []],
    ['Ratify', () => press(part('Ratify an option'), 'Ratify'), ['rationale']],
    ['Contest', () => press(part('Contest an option'), 'Contest'), ['contester', 'contest']],
    ['Contest on an end', () => press(clinic, 'Contest'), ['clinicName', 'clinicReason']],
    ['Add options', () => press(project, 'Add options'), ['options']],
  ];
  for (const [control, use, sent] of controls) {
    await use();
    await settled(page);
    for (const name of sent) {
      assert.equal(await fields[name].inputValue(), '', `${name} is sent by ${control}`);
      delete fields[name];
    }
    await held(control);
  }
  await sees(project, 'Hire a gardener');
  errors.splice(0);  // the readiness check of graphs that are not on this device

  // An answer to the briefing that the model left unanswered is told as in every conversation. A reload opens the
  // project again, with every field as it was typed or chosen and every part that was open.
  const briefing = part('Briefing');
  for (const failure of FAILURES) {
    await script({ rules: [{ when: `Person: ${typed.answer}`, replies: [failure] }] });
    await press(briefing, 'Send');
    await settled(page);
    assert.equal(await briefing.getByRole('alert').innerText(), NO_REPLY, JSON.stringify(failure));
    expectRefusal(errors, 502);
    await page.reload();
    await sees(page, 'key Garden');
    await settled(page);
    for (const [name, field] of Object.entries(fields)) assert.equal(await field.inputValue(), typed[name], `${name} after a reload`);
    for (const [name, choice] of Object.entries(choices)) assert.equal(await choice.inputValue(), 'Pave', `${name} after a reload`);
    for (const title of ['Briefing', 'Propose an end', 'Ratify an option']) assert.ok(await part(title).evaluate((details) => details.open), `${title} after a reload`);
  }
}));

test('a coordinator and a member elsewhere decide together through an invite and an artifact', () => withSite(async ({ visitor, home, script, errors }) => {
  const coordinator = await visitor();
  await arrive(coordinator, { name: 'Cora', key: KEY });
  await script(COLLECTIVE);
  await go(coordinator, 'Collective');
  await coordinator.getByLabel('Project name').fill('Family move');
  await coordinator.getByLabel('Participants').fill('ann, bo');
  await press(coordinator, 'Open or create');
  await sees(coordinator, 'key Family_move');
  await coordinator.locator('textarea[name=options]').fill('Move — to the city');
  await press(coordinator, 'Add options');
  await sees(coordinator, 'At least two options required.');
  expectRefusal(errors, 400);
  await coordinator.locator('textarea[name=options]').fill('Move — to the city\nStay');
  await press(coordinator, 'Add options');
  await sees(coordinator, '— to the city');

  await coordinator.getByText('Propose an end').click();
  await coordinator.getByLabel('Requirement (Leaf)').fill('A clinic nearby');
  await coordinator.getByLabel('It serves (Branch)').fill('Health');
  await coordinator.getByLabel('Your name').first().fill('Cora');
  await press(coordinator, 'Propose');
  const end = coordinator.getByRole('region', { name: 'A clinic nearby' });
  await end.getByText('under Health · Care · by Cora').waitFor();
  await end.getByText('It stands alone.').waitFor();
  await press(end, 'Contest');
  await sees(coordinator, 'Give your name first.');
  await end.getByLabel('Your name').fill('bo');
  await press(end, 'Contest');
  await coordinator.getByRole('region', { name: 'A clinic nearby' }).getByText('bo: contested').waitFor();
  await press(coordinator.getByRole('region', { name: 'A clinic nearby' }), 'Ratify');
  await sees(coordinator, 'Cannot ratify: an unresolved contestation exists for this end.');
  expectRefusal(errors, 409);

  await coordinator.getByText('Briefing', { exact: true }).click();
  await press(coordinator, 'Start the briefing');
  await sees(coordinator, 'What is the group deciding, and by when?');
  await coordinator.getByLabel('Your answer').fill('ready');
  await press(coordinator, 'Send');
  await sees(coordinator, 'Brief stored:');

  await press(coordinator, 'Make invite');
  const invite = await coordinator.locator('textarea.code').inputValue();
  assert.match(invite, /^[A-Za-z0-9_-]+=*$/);

  const member = await visitor();  // a browser of its own, with a graph and a key of her own
  await arrive(member, { name: 'Ann', key: KEY });
  await go(member, 'My Graph');
  await addBranch(member, 'The workshop', 'BOUGH_MASTERY');
  await go(member, 'Collective');
  await member.getByLabel('Invite text').fill(invite);
  await press(member, 'Assess an invite');
  const artifact = await member.locator('#participant textarea.code').inputValue();
  await sees(member, 'Send this back to the coordinator (2 options, as Ann):');
  await sees(member, 'Not rated: Stay. The model left it out, and the coordinator will see so;');

  await coordinator.getByLabel('Artifact text').fill(artifact);
  await press(coordinator, 'Submit artifact');
  await sees(coordinator, 'Recorded 2 options from Ann.');
  await coordinator.getByRole('cell', { name: 'HARD_VETO' }).waitFor();
  await coordinator.getByRole('row').filter({ hasText: 'Stay' }).getByText('not rated').waitFor();  // the model left it out
  await press(coordinator, 'Run Rights Test');
  await sees(coordinator, 'Nobody bears more than another.');
  await sees(coordinator, 'COEXISTS');
  await sees(coordinator, 'Not rated on this option, so no part of the verdict: ');  // ann and bo sent nothing

  // A store that the terminal filed under the project's very name opens from the list too.
  const projects = join(home, '.qrv-kg/projects');
  await copyFile(join(projects, 'Family_move.db'), join(projects, 'Family move.db'));
  await coordinator.reload();
  await coordinator.getByRole('button', { name: 'Family move' }).first().click();
  await sees(coordinator, 'key Family move');
  await coordinator.getByRole('region', { name: 'A clinic nearby' }).waitFor();
}));

test('a coordinator has the graphs on this device assessed, and is told whose is missing and what went unrated', () => withSite(async ({ visitor, script, errors }) => {
  const everyBough = ['BOUGH_VITALITY', 'BOUGH_POLITEIA', 'BOUGH_CHARACTER', 'BOUGH_DIALECTIC', 'BOUGH_CARE', 'BOUGH_MASTERY',
    'BOUGH_AESTHETICS', 'BOUGH_UNDERSTANDING'];
  const bo = await visitor();
  await arrive(bo, { name: 'bo lee', key: KEY });
  await addLeaf(bo, 'Supper club', everyBough);
  const ann = await visitor();
  await arrive(ann, { name: 'ann', key: KEY });
  await addLeaf(ann, 'Supper club', everyBough);
  const cook = { json: { options: [{ name: 'Cook', impacts: [{ id: 'BOUGH_CARE', severity: 'STRENGTHEN', reason: 'Together.' }] }] } };
  await script({ rules: [{ when: 'AGENTIC OPTION ASSESSMENT', replies: [cook, { status: 400 }] }] });  // ann's, then none
  await go(ann, 'Collective');
  await ann.getByLabel('Project name').fill('Supper club B');
  await ann.getByLabel('Participants').fill('ann, bo lee, cy');  // as each gave the name on the first page
  await press(ann, 'Open or create');
  await ann.getByRole('heading', { name: 'Project Supper club B' }).waitFor();  // as typed, not as its key
  await ann.locator('textarea[name=options]').fill('Cook\nOrder in');
  await press(ann, 'Add options');
  await sees(ann, 'Order in');
  await ann.getByLabel('Situation (optional)').fill('Friday supper for ten');
  // Each graph's check asks the model which domains the options touch, and the page says so while it waits.
  await script({ rules: [{ when: 'The 8 life domains are:', replies: [{ json: { boughs: ['BOUGH_CARE'] }, delay_ms: 3000 }] }] });
  await press(ann, 'Check readiness');
  await sees(ann, 'Checking each graph on this device: the model names the domains that the options touch (up to half a minute a graph)');
  await sees(ann, 'ann: ready');
  await sees(ann, 'cy: no graph on this device');
  // Each name as typed, and whether its graph is here.
  await sees(ann, 'bo lee · graph on this device');
  await sees(ann, 'cy · no graph on this device; joins by artifact');
  await press(ann, 'Assess all');
  await sees(ann, 'Assess all stopped: The options could not be rated: the model call failed or was refused.');
  await sees(ann, 'Assessed and saved before that: ann.');
  expectRefusal(errors, 502);
  // The failure redrew the project, and kept what ann typed and was told.
  assert.equal(await ann.getByLabel('Situation (optional)').inputValue(), 'Friday supper for ten');
  await sees(ann, 'ann: ready');
  assert.equal(await ann.getByRole('button', { name: 'Assess all' }).isEnabled(), true);
  await ann.getByRole('row').filter({ hasText: 'Cook' }).getByRole('cell', { name: 'ann', exact: true }).waitFor();  // without a reload
  assert.equal(await ann.getByRole('cell', { name: 'bo lee', exact: true }).count(), 0);
  // bo_lee's failed call left no row: weighed as untouched, his absence would decide the verdict.
  await ann.getByText('Contest an option').click();
  await ann.locator('[name=contested_by]').fill('ann');
  await press(ann, 'Contest');
  await ann.locator('[data-verdict-of=Cook]').getByText('not run yet').waitFor();
  await press(ann, 'Run Rights Test');
  await sees(ann, 'There is no verdict to give on Cook: bo lee has not been assessed on it. Assess it again.');
  expectRefusal(errors, 409);

  await script({ rules: [{ when: 'AGENTIC OPTION ASSESSMENT', replies: [cook] }] });
  await ann.getByLabel('Situation (optional)').fill('');
  await sees(ann, 'bo lee: ready');  // as bo typed it, and still there: Assess all runs again without a new check
  await press(ann, 'Assess all');
  await sees(ann, 'Assessed ann, bo lee. Not rated: Order in for ann, bo lee. No graph on this device for cy.');
  await press(ann, 'Run Rights Test');
  await sees(ann, 'Not rated on this option, so no part of the verdict: cy.');
  await ann.locator('.bars').getByText('bo lee', { exact: true }).waitFor();
  // The verdict is on record at once, where Decisions shows it.
  await ann.locator('[data-verdict-of=Cook]').getByText('COEXISTS').waitFor();

  // The model now leaves Cook out for both: the verdict on record stays, and the page says why it may not hold.
  await script({ rules: [{ when: 'AGENTIC OPTION ASSESSMENT', replies: [{ json: { options: [{ name: 'Order in', impacts: [] }] } }] }] });
  await press(ann, 'Check readiness');
  // The lines of the last check stay on show meanwhile: Assess all waits until this one is done.
  await ann.getByText('Checking each graph').waitFor({ state: 'hidden' });
  await sees(ann, 'bo lee: ready');
  await press(ann, 'Assess all');
  await sees(ann, 'Not rated: Cook for ann, bo lee.');
  await ann.locator('[data-verdict-of=Cook]').getByText('COEXISTS').waitFor();
  await press(ann, 'Run Rights Test');
  await sees(ann, 'There is no verdict to give on Cook: the latest assessment of it by ann, bo lee could not be rated.');
  expectRefusal(errors, 409);
  await sees(ann, 'The verdict on record for Cook, COEXISTS, was reached on an earlier assessment');
  await sees(ann, '— from an earlier assessment; none can be given on the latest');
  // Of ann's rows for Cook the latest, not rated, comes first, and the earlier ones are marked so.
  const annsCook = ann.getByRole('row').filter({ hasText: 'Cook' }).filter({ has: ann.getByRole('cell', { name: 'ann', exact: true }) });
  assert.deepEqual((await annsCook.allTextContents()).map((row) => row.replace(/^annCook/, '')),
    ['not ratedlatest', 'APPROVED0.000earlier, replaced by the latest', 'APPROVED0.000earlier, replaced by the latest']);

  // The mark is read from the project: after a reload, and in another member's tab, that ran no test.
  await ann.reload();
  await go(bo, 'Collective');
  for (const tab of [ann, bo]) {
    await tab.getByRole('button', { name: 'Supper club B' }).first().click();
    await tab.getByRole('heading', { name: 'Project Supper club B' }).waitFor();
    await tab.locator('[data-verdict-of=Cook]').getByText('COEXISTS').waitFor();
    await sees(tab, '— from an earlier assessment; none can be given on the latest');
  }
}));

test('a newcomer talks with the guide, adds a Branch, keeps the conversation and then stops keeping any', () => withSite(async ({ visitor, home, script, release, prompts, errors }) => {
  const page = await visitor();
  await arrive(page, { name: 'Ada', key: KEY });
  await script({
    queue: ['Would you like to discuss how to use this system?'],
    rules: [{ when: 'produce a short title', replies: ['Choir as a Branch'] }],
  });
  await go(page, 'Nerova');
  const nerova = page.locator('#nerova-tab');
  await sees(nerova, 'Would you like to discuss how to use this system?');
  await sees(nerova, 'Nothing was written to your graph in this turn.');
  // No search service is set up here, so none is offered, and the page says how "search:" is read.
  await sees(nerova, 'Web search is not set up here, so a message is read as it stands, also one that begins with “search:”.');
  assert.equal(await nerova.getByText('to bring in results from the web').count(), 0);
  await script({ otherwise: { status: 400 } });
  await say(page, 'Can you hear me?');
  await sees(nerova, NO_REPLY);
  assert.equal(await nerova.getByRole('textbox').inputValue(), 'Can you hear me?');
  await script({ otherwise: 'What matters most to you here?' });

  await script({ queue: [{ text: 'Here it is. [ACTION]{"type":"add_branch","name":"Sing in a choir","bough_id":"BOUGH_AESTHETICS"}[/ACTION]', held: true }] });
  await nerova.locator('.composer textarea').fill('Please add singing in a choir as a Branch.');
  await nerova.locator('.composer textarea').press('Enter');
  await sees(nerova, 'Waiting for the guide\'s reply (a test or a comparison that it runs takes up to a minute)');
  await release();
  await settled(page);
  await sees(nerova, 'Branch added: "Sing in a choir" → BOUGH_AESTHETICS.');
  await sees(nerova, 'The Branch "Sing in a choir" was added under BOUGH_AESTHETICS.');
  assert.doesNotMatch((await prompts()).at(-1), /No response from model|Can you hear me/);
  await nerova.getByRole('link', { name: 'See it in My Graph' }).waitFor();

  await page.reload();
  await sees(nerova, 'Please add singing in a choir as a Branch.');

  await script({ queue: ['Hello again.'] });
  await press(nerova, 'New conversation');
  await sees(nerova, 'Hello again.');
  const past = nerova.getByRole('region', { name: 'Past conversations' });
  await sees(past, 'Choir as a Branch');
  await sees(past, '3 messages');
  await past.getByRole('button', { name: 'Favourite' }).click();
  await past.getByRole('button', { name: 'Favourite', pressed: true }).waitFor();
  await press(past, 'View');
  await past.getByText('Please add singing in a choir as a Branch.').waitFor();
  await press(past, 'Continue');
  await nerova.locator('.log').getByText('Please add singing in a choir as a Branch.').waitFor();

  await go(page, 'Settings');
  await page.getByLabel('Keep my Nerova conversations, to resume and look back on').click();
  await answer(page, 'Delete');
  await closed(page);
  assert.equal(await page.getByLabel('Keep my Nerova conversations, to resume and look back on').isChecked(), false);
  await script({ queue: ['Hi.'] });
  await go(page, 'Nerova');
  await press(nerova, 'New conversation');
  await sees(past, 'No conversation is kept: keeping them is switched off in Settings.');

  // Switching it back on when that can't be saved says so, and leaves it off.
  const usage = join(home, '.qrv-kg', 'ada_usage.json');
  const saved = await readFile(usage);
  await rm(usage);
  await mkdir(usage);
  await go(page, 'Settings');
  const keep = page.getByLabel('Keep my Nerova conversations, to resume and look back on');
  await keep.click();
  await sees(page, 'Your conversations are still not kept: Cannot read');
  assert.equal(await keep.isChecked(), false);
  expectRefusal(errors, 500);
  await rm(usage, { recursive: true });
  await writeFile(usage, saved);
  await keep.click();
  await settled(page);
  await page.reload();
  assert.equal(await page.getByLabel('Keep my Nerova conversations, to resume and look back on').isChecked(), true);
}));

test('a team deliberates, compares its options with the counsellor and ratifies one as law', () => withSite(async ({ visitor, script, errors }) => {
  const page = await visitor();
  await arrive(page, { member: 'ops', key: KEY });
  await go(page, 'My Graph');
  await press(page, 'Add a Leaf');
  await page.getByRole('dialog').getByLabel('Vitality').check();
  await answer(page, 'Add', { name: 'Late deliveries', description: 'Drivers bring supplies to the shelter after ten' });
  await closed(page);
  await go(page, 'Deliberate');
  await sees(page, 'No deliberation is open in this session.');
  await settled(page);  // Until the deliberation is loaded, the page asks to open it again later.
  await press(page, 'Set the cutoff');
  await sees(page, 'Open a deliberation first.');
  await page.getByLabel('The problem').fill('Who covers the night shift?');
  await press(page, 'Open a deliberation');
  await sees(page, '— Who covers the night shift?');
  await press(page, 'Set the cutoff');
  await sees(page, 'Choose the moment of the cutoff first.');

  await script({ rules: [{ when: 'Rate the collective Bough-level impact', replies: [{ json: { impacts: [] } }] }] });
  const options = page.getByRole('region', { name: 'Options' });
  await press(options, 'Assess');
  await sees(options, 'Name the option first.');
  await press(options, 'Send');
  await sees(options, 'Write your message to the counsellor first.');
  await options.getByLabel('Option').fill('Share the nights');
  await press(options, 'Assess');
  await options.getByRole('cell', { name: 'Coexists' }).waitFor();
  await sees(page, '1 permitted, 0 vetoed');
  await options.locator('.working').waitFor({ state: 'hidden' });  // The assessment refreshes the page before it ends.

  // Another member, who opened no deliberation, finds the graph locked by this one past its cutoff, which no test can
  // wait for: the gate is answered for the page as the service would answer it then.
  const { session_id: opener } = await page.evaluate(() => JSON.parse(sessionStorage.getItem('orrivane.session')));
  const { context_id: locking } = await (await page.request.get(`/org/decide/cache/${opener}`)).json();
  const other = await visitor();
  // From the start, or the tab may have read the gate before it was answered so.
  await other.route('**/org/gate-state?*', (route) => route.fulfill({ json: { locked: true, context_id: locking, cutoff_at: Date.now() - 1000 } }));
  await arrive(other, { member: 'nurse', key: KEY });
  await go(other, 'Deliberate');
  await sees(other, 'Graph is locked pending assessment reveal.');
  const theirs = other.getByRole('region', { name: 'Options' });
  await theirs.getByLabel('Option').fill('Rotate the nights');
  await press(theirs, 'Assess');
  await theirs.getByRole('cell', { name: 'Coexists' }).waitFor();
  await page.reload();
  await sees(page, '2 permitted, 0 vetoed');  // The other member's option was assessed in the deliberation that locks.

  await script({ rules: [
    { when: 'CALL A (STRUCTURE)', replies: [{ json: { pedagogical_move: 'PROPOSE' } }] },
    { when: 'CALL B (VOICE)', replies: ['Sharing spreads the burden evenly.'] },
  ] });
  await options.getByLabel('Your message').fill('Which is fairest?');
  // A turn that the model left unanswered is told as in every conversation, and what was written stays, after a
  // reload too.
  for (const failure of FAILURES) {
    await script({ rules: [{ when: 'CALL A (STRUCTURE)', replies: [failure] }] });
    await press(options, 'Send');
    await settled(page);
    assert.equal(await options.getByRole('alert').innerText(), NO_REPLY, JSON.stringify(failure));
    expectRefusal(errors, 502);
    await page.reload();
    await settled(page);
    assert.equal(await options.getByLabel('Your message').inputValue(), 'Which is fairest?', `${JSON.stringify(failure)} after a reload`);
  }
  await script({ rules: [{ when: 'CALL A (STRUCTURE)', replies: [{ json: { search_query: 'night pay' } }] }] });
  await press(options, 'Send');
  await sees(options, 'The counsellor wanted to search the web for “night pay”, but no search came back: web search is not set up here, or it failed.');
  assert.equal(await options.getByLabel('Your message').inputValue(), 'Which is fairest?', 'a turn that was not kept is kept to send again');
  assert.equal(await options.locator('[role=log]').textContent(), '', 'nor shown as said');
  await script({ rules: [{ when: 'CALL A (STRUCTURE)', replies: [{ json: { pedagogical_move: 'PROPOSE' } }] }] });
  await press(options, 'Send');
  await sees(options, 'Sharing spreads the burden evenly.');

  await press(page.getByRole('listitem').filter({ hasText: 'Share the nights' }), 'Ratify as law');
  await sees(page, 'The law is ratified.');
  await sees(page, 'Cascade under way for LAW_');
  const { session_id: id } = await page.evaluate(() => JSON.parse(sessionStorage.getItem('orrivane.session')));
  const leaves = async () => (await (await page.request.get(`/nodes/list?session_id=${id}`)).json()).projects;
  const [{ id: late }] = await leaves();
  await script({ rules: [{ when: 'A new law has been ratified', replies: [{ json: [{ node_id: late, reason: 'Nights are quiet.' }] }] }] });
  await press(page, 'Run the cascade');
  await press(page.getByRole('listitem', { name: 'Late deliveries' }), 'Transform');
  await page.getByRole('dialog').getByLabel('Vitality').check();
  await answer(page, 'Transform', { name: 'Early deliveries' });
  await closed(page);
  await sees(page, 'Decided: transform');
  const early = (await leaves()).find(({ name }) => name === 'Early deliveries');
  assert.deepEqual(early.fens.map(({ id: end }) => end), ['BOUGH_VITALITY'], 'what replaces a Leaf furthers the Boughs chosen for it');
  await press(page, 'Complete the cascade');
  await sees(page, 'No cascade is under way.');

  await expireSession(page);
  await press(options, 'Clear');
  await sees(options, 'No option is assessed yet.');
  expectRefusal(errors, 404);
  await sees(page, 'No deliberation is open in this session.');
}));

const MEDIATION = {
  rules: [
    { when: 'graph data about ann', replies: ['Ann keeps the garden.'] },
    { when: 'opening Intake Report', replies: ['Both need the nights covered.'] },
    { when: 'neutral professional mediator', replies: ['Tell me more.\nSIGNAL: SUGGEST_ADVANCE'] },
    { when: 'public objection', replies: ['Logged.'] },
    { when: 'argument audit', replies: ['AUDIT: CLEAR'] },
  ],
};

test('on the mediation page what was typed to open a case stays while a case is opened and closed', () => withSite(async ({ visitor, script }) => {
  const [ann, bo] = [await visitor(), await visitor()];
  await arrive(ann, { member: 'ann', key: KEY });
  await arrive(bo, { member: 'bo', key: KEY });
  await script(MEDIATION);
  await ann.goto('/mediate');
  await ann.getByLabel('The other party').fill('bo');
  await ann.getByLabel('What the conflict is about').fill('Who covers the night shifts?');
  await press(ann, 'Create');
  await sees(ann, 'Waiting for bo to join.');
  const box = (name) => ann.locator(`#start [name=${name}]`);
  assert.equal(await box('summary').inputValue(), '', 'a case that was opened leaves the form');
  const typed = [['other', 'cy'], ['summary', 'Who keeps the van?']];
  for (const [label, text] of typed) await box(label).fill(text);
  for (const control of ['Close', 'Open', 'Close']) {
    await press(control === 'Open' ? ann.getByRole('listitem', { name: /^Case / }) : ann, control);
    await settled(ann);
    await ann.getByRole('heading', { name: /^Case / }).waitFor({ state: control === 'Open' ? 'visible' : 'detached' });
    for (const [label, text] of typed) assert.equal(await box(label).inputValue(), text, `${label} after ${control}`);
  }
  await ann.reload();
  await settled(ann);
  for (const [label, text] of typed) assert.equal(await box(label).inputValue(), text, `${label} after a reload`);
}));

test('two people on one tab each find only their own member tag and cases on the mediation page', () => withSite(async ({ visitor }) => {
  const page = await visitor();
  const tag = () => page.getByLabel('Your member tag');
  const caseOnShow = () => page.getByRole('heading', { name: /^Case / });
  await arrive(page, { member: 'eli' });
  await page.goto('/mediate');
  assert.equal(await tag().inputValue(), 'eli');
  await page.getByLabel('The other party').fill('gus');
  await page.getByLabel('What the conflict is about').fill('Who covers the night shifts?');
  await press(page, 'Create');
  await sees(page, 'Waiting for gus to join.');
  await page.getByLabel('The other party').fill('hal');

  await arrive(page, { name: 'Finn' });
  await page.goto('/mediate');
  await settled(page);
  assert.equal(await tag().inputValue(), '', 'no tag of Eli\'s is offered to Finn');
  assert.equal(await caseOnShow().count(), 0, 'no case of Eli\'s is opened for Finn');
  await tag().fill('eli');
  await press(page, 'Use this tag');
  await settled(page);
  assert.equal(await page.getByRole('heading', { name: 'Your cases' }).count(), 0, 'nor listed under her tag');
  assert.equal(await page.getByLabel('The other party').inputValue(), '', 'nor what she typed');

  await arrive(page, { member: 'eli' });
  await page.goto('/mediate');
  await caseOnShow().waitFor();
  assert.equal(await tag().inputValue(), 'eli', 'what Eli kept is hers again');
  assert.equal(await page.getByLabel('The other party').inputValue(), 'hal');
}));

test('two members in browsers of their own mediate from an invitation to a ratified maxim', () => withSite(async ({ visitor, script, errors }) => {
  const [ann, bo] = [await visitor(), await visitor()];
  await arrive(ann, { member: 'ann', key: KEY });
  await arrive(bo, { member: 'bo', key: KEY });
  await script({ rules: [{ when: 'graph data about ann', replies: [{ refusal: true }] }] });
  await go(ann, 'Settings');
  await press(ann, 'Write my party brief');
  await sees(ann, 'No party brief was written: the model call failed or was refused.');
  await script(MEDIATION);
  await press(ann, 'Write my party brief');
  await sees(ann, 'Ann keeps the garden.');
  await ann.getByRole('link', { name: 'Open the mediation page' }).click();
  assert.equal(await ann.getByLabel('Your member tag').inputValue(), 'ann');
  // The way back: the site's menu for a member, the first page for someone who hasn't come in.
  await ann.getByRole('navigation', { name: 'Pages' }).getByRole('link', { name: 'Build' }).waitFor();
  const stranger = await visitor();
  await stranger.goto('/mediate');
  assert.equal(await stranger.getByRole('link', { name: 'Back to the first page' }).getAttribute('href'), '/');
  await ann.getByLabel('The other party').fill('bo');
  await ann.getByLabel('What the conflict is about').fill('Who covers the night shifts?');
  await press(ann, 'Create');
  await sees(ann, 'Waiting for bo to join.');

  await sees(ann.getByRole('region', { name: 'Phase' }), 'Who covers the night shifts?');
  await bo.goto('/mediate');
  await sees(bo.getByRole('listitem', { name: 'From ann' }), 'Who covers the night shifts?');
  await press(bo.getByRole('listitem', { name: 'From ann' }), 'Join');
  await sees(bo, 'Nobody has confirmed this phase yet.');
  await sees(bo.getByRole('region', { name: 'Phase' }), 'Who covers the night shifts?');
  await sees(bo, 'Nobody has invited you to a case.');
  // A case that was closed, or is wanted in another tab, is found again once joined: the invitation is gone by then.
  await press(bo, 'Close');
  await bo.getByRole('heading', { name: /^Case / }).waitFor({ state: 'detached' });
  const elsewhere = await bo.context().newPage();
  await elsewhere.goto('/mediate');
  await elsewhere.getByLabel('Your member tag').fill('bo');
  await press(elsewhere, 'Use this tag');
  await press(elsewhere.getByRole('listitem', { name: /^Case / }), 'Open');
  await sees(elsewhere, 'ann and bo.');
  await elsewhere.close();
  await press(bo.getByRole('listitem', { name: /^Case / }), 'Open');
  await sees(bo, 'Nobody has confirmed this phase yet.');
  await sees(ann, 'Review the case summary and graph context.');
  await press(ann, 'Run intake');
  await sees(ann, 'Both need the nights covered.');
  await sees(ann, 'No graph data found for this party.');
  // A confirmation that the store refused is told as one that was not kept, not as a phase that confirming can't end.
  await ann.route('**/phase-confirm', (route) => route.fulfill({ json: { ok: false, advanced: false, new_phase: 'INTAKE' } }));
  await press(ann, 'Confirm this phase');
  await sees(ann.getByRole('alert'), 'The mediation session could not be saved, so your confirmation was not kept: confirm again.');
  assert.equal(await ann.getByText('Confirming does not move a case on').count(), 0);
  await ann.unroute('**/phase-confirm');
  // So is a departure, in the dialog that asked for it, which stays open to be sent again or cancelled.
  await ann.route('**/abandon', (route) => route.fulfill({ status: 400, json: { detail: 'The mediation session could not be saved.' } }));
  await press(ann, 'Abandon');
  await press(ann.getByRole('dialog'), 'Abandon');
  await sees(ann.getByRole('dialog'), 'The mediation session could not be saved.');
  expectRefusal(errors, 400);
  await ann.unroute('**/abandon');
  await press(ann.getByRole('dialog'), 'Cancel');
  await closed(ann);
  await sees(ann, 'Nobody has confirmed this phase yet.');

  const confirmBoth = async (next) => {
    await press(ann, 'Confirm this phase');
    await sees(ann, 'Confirmed. Waiting for bo.');
    await press(bo, 'Confirm this phase');
    await sees(bo, `Moved on to ${next}.`);
  };
  await confirmBoth('Opening');
  await bo.getByText('Intake report and briefs').click();
  await sees(bo, 'Both need the nights covered.');
  await ann.getByLabel('Your message').fill('We both need sleep.');
  await press(ann, 'Send');
  await sees(ann, 'The mediator thinks this phase is done');
  assert.match(await ann.getByRole('button', { name: 'Confirm this phase' }).getAttribute('class'), /primary/);
  const dialogue = bo.getByRole('region', { name: 'Dialogue' });
  await sees(dialogue, 'We both need sleep.');
  await sees(dialogue, 'Mediator: Tell me more.');
  await bo.getByText('Object to the mediator’s account').click();
  await bo.getByLabel('Your objection').fill('That is not what I said.');
  await press(bo, 'Object');
  await sees(bo, 'Your objection is on the record.');
  await sees(dialogue, 'OBJECTION: That is not what I said.');

  for (const next of ['Exploration', 'Reframe', 'Bridge dialogue']) await confirmBoth(next);
  await script({ rules: [{ when: 'neutral professional mediator', replies: ['Could you both live with this?\nSIGNAL: CANDIDATE_MAXIM: Share the nights.'] }] });
  await ann.getByLabel('Your message').fill('Perhaps we alternate.');
  await press(ann, 'Send');
  await press(ann, 'Set as the agreed maxim');
  // Until the page has its answer it takes nothing else, and says so; the other party may see the maxim sooner.
  await sees(ann, 'The bridge maxim is set.');
  await sees(bo.getByRole('region', { name: 'Bridge maxim' }), '“Share the nights.”');
  await confirmBoth('Ratification');
  const notes = await dialogue.innerText();
  assert.match(notes, /Phase advanced: Bridge dialogue → Ratification/);
  assert.doesNotMatch(notes, /BRIDGE_DIALOGUE|RATIFICATION/);
  // An offer made while the parties sign off can be taken up until the case closes, and not after.
  await script({ rules: [{ when: 'neutral professional mediator', replies: ['Or this?\nSIGNAL: CANDIDATE_MAXIM: Take turns.'] }] });
  await ann.getByLabel('Your message').fill('One more thought.');
  await press(ann, 'Send');
  await ann.getByRole('button', { name: 'Set as the agreed maxim' }).waitFor();

  await press(ann, 'Ratify');
  await sees(ann, 'Signed off.');
  await sees(ann.getByRole('region', { name: 'Phase' }), 'Still to sign off: bo.');
  // A new wording takes both sign-offs back, and the page of the party who had signed off shows it within its polling.
  await bo.getByRole('textbox', { name: 'Bridge maxim' }).fill('Take turns with the nights.');
  await press(bo, 'Set maxim');
  await sees(bo, 'The bridge maxim is set.');
  await sees(ann.getByRole('region', { name: 'Phase' }), 'Still to sign off: ann, bo.');
  assert.equal(await ann.getByText('Still to sign off: bo.').count(), 0);
  // Nor does the field that sets a wording offer the old one, which would take the new one back.
  assert.equal(await ann.getByRole('textbox', { name: 'Bridge maxim' }).inputValue(), 'Take turns with the nights.');
  // The two sign off at once: each page then says what the case says, and the code of the audit is read for them.
  await Promise.all([press(ann, 'Ratify'), press(bo, 'Ratify')]);
  for (const party of [ann, bo]) {
    const verdict = party.getByRole('region', { name: 'Verdict' });
    await verdict.getByRole('heading', { name: 'UNVERIFIED' }).waitFor();
    await sees(verdict, 'No graph data for ann, bo, so the rights test was not run on the maxim.');
    await sees(verdict, 'The argument audit found nothing to flag.');
    await sees(party.getByRole('region', { name: 'Phase' }), 'Every party has signed off.');
    assert.equal(await party.getByText('Still to sign off').count(), 0);
    assert.equal(await party.getByText('AUDIT: CLEAR').count(), 0);
  }
  assert.equal(await ann.getByRole('button', { name: 'Set as the agreed maxim' }).count(), 0);
}));

test('a member without a key is told why at each step of a mediation, and nothing unwritten or unsent is kept', () => withSite(async ({ visitor, script, prompts, errors }) => {
  const NO_KEY = 'No API key on file for this session.';
  const [ann, bo] = [await visitor(), await visitor()];
  await arrive(ann, { member: 'ann', key: KEY });
  await arrive(bo, { member: 'bo' });
  await script(MEDIATION);
  const probed = (await prompts()).length;  // ann's key was tried when she saved it
  for (const [page, tag] of [[ann, 'ann'], [bo, 'bo']]) {
    await page.goto('/mediate');
    await page.getByLabel('Your member tag').fill(tag);
    await press(page, 'Use this tag');
  }
  await ann.getByLabel('The other party').fill('bo');
  await ann.getByLabel('What the conflict is about').fill('Who covers the night shifts?');
  await press(ann, 'Create');
  await sees(ann, 'Waiting for bo to join.');
  await bo.reload();
  await press(bo.getByRole('listitem', { name: 'From ann' }), 'Join');
  await press(bo, 'Run intake');
  await sees(bo, NO_KEY);
  await press(bo, 'Confirm this phase');
  await sees(bo, 'The intake has not been written yet, so there are no facts to confirm.');
  assert.equal((await prompts()).length, probed, 'nothing was sent for bo');

  await press(ann, 'Run intake');
  await sees(ann, 'Both need the nights covered.');
  await press(ann, 'Confirm this phase');
  await sees(ann, 'Confirmed. Waiting for bo.');
  await press(bo, 'Confirm this phase');
  await sees(bo, 'Moved on to');
  const sent = (await prompts()).length;
  await bo.getByLabel('Your message').fill('He took the shed.');
  await press(bo, 'Send');
  await sees(bo, 'Your message was not sent: No API key on file for this session.');
  assert.equal(await bo.getByLabel('Your message').inputValue(), 'He took the shed.');  // to send once a key is there
  assert.equal((await prompts()).length, sent);
  for (const page of [ann, bo]) {
    await page.reload();
    await sees(page, 'ann and bo.');
    assert.equal(await page.getByText('He took the shed.').count(), 0);
    assert.equal(await page.getByText('No reply came from the model.').count(), 0);
  }
  await press(ann, 'Abandon');
  await press(ann.getByRole('dialog'), 'Abandon');
  await closed(ann);
  await sees(ann, 'You left the case.');
  await sees(ann, 'The case is closed.');
  errors.splice(0);
}));

test('two members mediate by handing checkpoints on, and a verdict whose rating failed is asked for again', () => withSite(async ({ visitor, script, errors }) => {
  const [ann, bo] = [await visitor(), await visitor()];
  for (const [page, tag] of [[ann, 'ann'], [bo, 'bo']]) {
    await arrive(page, { member: tag, key: KEY });
    // The page's first look for invitations answers only after the party has chosen to hand checkpoints on instead.
    let chosen;
    const choice = new Promise((resolve) => { chosen = resolve; });
    await page.route('**/mediate/pending/*', async (route) => {
      await choice;
      await route.continue();
    });
    const looked = page.waitForRequest((request) => request.url().includes('/mediate/pending/'));
    await page.goto('/mediate');
    await looked;
    await page.getByLabel('Your member tag').fill(tag);
    await page.getByLabel('Asynchronous').check();
    await press(page, 'Use this tag');
    chosen();
  }
  await ann.getByLabel('The other party').fill('bo');
  await press(ann, 'Create');
  const hand = async (from, to) => {
    await press(from, 'Export');
    await settled(from);
    const checkpoint = await from.getByRole('textbox', { name: 'Checkpoint', exact: true }).inputValue();
    await to.getByRole('textbox', { name: 'Checkpoint text' }).fill(checkpoint);
    await press(to, 'Import');
    await settled(to);
  };
  const confirm = async (first, second, next) => {
    await press(first, 'Confirm this phase');
    await sees(first, 'Confirmed. Waiting for');
    await hand(first, second);
    await press(second, 'Confirm this phase');
    await sees(second, `Moved on to ${next}.`);
  };
  await script(MEDIATION);
  await press(ann, 'Run intake');  // the facts that both confirm
  await sees(ann, 'The intake report is written.');
  await confirm(ann, bo, 'Opening');

  // A turn whose reply failed keeps the message, for the other party, and says that no reply came; after a reload the
  // message stands with no reply beside it.
  for (const failure of FAILURES) {
    const message = `We both need sleep, ${JSON.stringify(failure)}.`;
    await script({ rules: [{ when: 'neutral professional mediator', replies: [failure] }] });
    await bo.getByLabel('Your message').fill(message);
    await press(bo, 'Send');
    await settled(bo);
    assert.equal(await bo.getByRole('status').filter({ hasText: 'No reply' }).innerText(), 'No reply came from the model just now, but '
      + 'your message is kept for the other party. Go on when you are ready, or check your key in Settings.');
    await bo.reload();
    await settled(bo);
    const dialogue = await bo.getByRole('region', { name: 'Dialogue' }).innerText();
    assert.ok(dialogue.includes(`bo: ${message}`), dialogue);
    assert.ok(!dialogue.includes('Mediator: No reply came from the model.'), dialogue);
  }

  await confirm(bo, ann, 'Exploration');
  await confirm(ann, bo, 'Reframe');
  await confirm(bo, ann, 'Bridge dialogue');
  await ann.getByLabel('Bridge maxim').fill('Share the nights.');
  await press(ann, 'Set maxim');
  await sees(ann, 'The bridge maxim is set.');
  await confirm(ann, bo, 'Ratification');
  await press(bo, 'Ratify');
  await sees(bo, 'Signed off.');
  await sees(bo.getByRole('region', { name: 'Phase' }), 'Still to sign off: ann.');
  await hand(bo, ann);

  // "AUDIT: None" is the engine's clear audit, and the page shows it as the engine reads it.
  await script({ rules: [{ when: 'argument audit', replies: ['AUDIT: None'] },
    { when: 'Rate the collective Bough-level impact', replies: [{ status: 500 }] }] });
  await press(ann, 'Ratify');
  await sees(ann, 'The agreed maxim could not be rated: the model call failed or was refused. Your sign-off was not '
    + 'kept: sign off again to try once more.');
  expectRefusal(errors, 502);
  // The case closes only with its verdict: after a reload it still waits for ann.
  await ann.reload();
  await sees(ann, 'Still to sign off: ann.');
  assert.equal(await ann.getByRole('region', { name: 'Verdict' }).count(), 0, 'no verdict, and no case closed without one');
  assert.equal(await ann.getByText('CI test has been submitted').count(), 0, 'nothing was submitted');
  await script({ rules: [{ when: 'Rate the collective Bough-level impact', replies: [{ json: { impacts: [] } }] }] });
  await press(ann, 'Ratify');
  await sees(ann, 'Ratified. The verdict is COEXISTS.');
  const verdict = ann.getByRole('region', { name: 'Verdict' });
  await verdict.getByRole('heading', { name: 'COEXISTS' }).waitFor();
  await sees(verdict, 'The argument audit found nothing to flag.');
}));

/**
 * What sticks out of a phone's window: an element beyond its sides that no scroller holds, a table's cell wider than
 * the window, and a figure on a chip broken over lines.
 */
const outOfReach = () => {
  const width = document.documentElement.clientWidth;
  const scrolled = (element) => {
    for (let above = element.parentElement; above !== document.body; above = above.parentElement) {
      if (/auto|scroll|hidden/.test(getComputedStyle(above).overflowX)) return true;
    }
    return false;
  };
  const named = (element) => `${element.tagName.toLowerCase()} "${element.textContent.slice(0, 30)}"`;
  return [
    ...[...document.querySelectorAll('body *')].filter((element) => {
      const { left, right, width: wide } = element.getBoundingClientRect();
      return wide > 0 && (left < -1 || right > width + 1) && !scrolled(element);
    }).map((element) => `beyond the window: ${named(element)}`),
    ...[...document.querySelectorAll('th, td')].filter((cell) => cell.getBoundingClientRect().width > width)
      .map((cell) => `wider than the window: ${named(cell)}`),
    ...[...document.querySelectorAll('.chip small')].filter((figure) => figure.getClientRects().length > 1
      || figure.getBoundingClientRect().height > 1.5 * parseFloat(getComputedStyle(figure).lineHeight))
      .map((figure) => `broken over lines: ${named(figure)}`),
  ];
};

test('a dialog stays while it saves, so that a failed save is seen', () => withSite(async ({ visitor, errors }) => {
  const page = await visitor();
  await arrive(page, { name: 'Ada' });
  await go(page, 'My Graph');
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  await page.route('**/branches/create', async (route) => {
    await held;
    await route.fulfill({ status: 500, json: { detail: 'The graph could not be written.' } });
  });
  await press(page, 'Add a Branch');
  await answer(page, 'Add', { name: 'Family', bough: 'BOUGH_CARE' });
  const dialog = page.getByRole('dialog');
  await sees(dialog, 'Saving');
  assert.ok(await dialog.getByRole('button', { name: 'Cancel' }).isDisabled());
  await page.keyboard.press('Escape');
  release();
  await sees(dialog, 'The graph could not be written.');
  expectRefusal(errors, 500);
  await page.unroute('**/branches/create');
  await press(dialog, 'Add');
  await closed(page);
  await sees(page.locator('#branches'), 'Family');
}));

test('on a phone, long names, markup and other scripts keep every page and dialog within reach of the window and the keyboard', () => withSite(async ({ visitor }) => {
  const long = (first) => `${first}${'W'.repeat(199)}`;
  const phone = { viewport: { width: 390, height: 844 } };
  for (const who of [{ name: long('Q') }, { member: long('L') }]) {
    const page = await visitor(phone);
    await arrive(page, who);
    await go(page, 'My Graph');
    for (const name of [long('Ж'), MARKUP, 'Забота о семье']) await addBranch(page, name, 'BOUGH_CARE');

    // A dialog opened from the keyboard takes the focus, and Escape closes it and gives the focus back.
    const adding = page.getByRole('button', { name: 'Add a Branch', exact: true });
    await adding.focus();
    await page.keyboard.press('Enter');
    assert.ok(await page.getByRole('dialog').evaluate((dialog) => dialog.contains(document.activeElement)));
    await page.keyboard.press('Escape');
    await closed(page);
    assert.ok(await adding.evaluate((button) => button === document.activeElement));
    // And where what opened it is gone with the dialog, the focus stays in its place rather than going back to the top.
    await addBranch(page, 'Stay strong', 'BOUGH_VITALITY');
    await page.getByRole('article').filter({ hasText: 'Stay strong' }).getByRole('button', { name: 'Delete' }).focus();
    await page.keyboard.press('Enter');
    await page.getByRole('dialog').getByRole('button', { name: 'Delete' }).focus();
    await page.keyboard.press('Enter');
    await closed(page);
    assert.ok(await page.evaluate(() => document.querySelector('#branches').contains(document.activeElement)));

    // The tallest dialog keeps its buttons in the window.
    await press(page, 'Add a Leaf');
    const dialog = page.getByRole('dialog');
    await dialog.locator('[name=name]').fill(long('V'));
    await dialog.locator('[name=description]').fill('Calling my mother every Sunday after lunch');
    await dialog.locator('[name=branch]').selectOption({ index: 1 });
    for (const control of await dialog.getByRole('button').all()) {
      const { y, height } = await control.boundingBox();
      assert.ok(y >= 0 && y + height <= 844, `${await control.textContent()} is out of the window`);
    }
    await press(dialog, 'Add');
    await closed(page);

    const places = await page.getByRole('navigation').getByRole('link').allTextContents();
    for (const place of places) {
      await go(page, place);
      await settled(page);
      assert.deepEqual(await page.evaluate(outOfReach), [], place);
    }
    await go(page, 'Collective');
    await page.getByLabel('Project name').fill(long('P'));
    await page.getByLabel('Participants').fill(`${long('R')}, Мария`);
    await press(page, 'Open or create');
    await sees(page, 'No options yet');
    assert.deepEqual(await page.evaluate(outOfReach), [], 'a project');
    await page.goto('/');
    await page.getByLabel(who.member ? 'Your member tag' : 'Your name').waitFor();
    assert.deepEqual(await page.evaluate(outOfReach), [], 'the first page');
  }
}));

test('a keyboard skips the navigation to the page itself, and the app stays on its tab', () => withSite(async ({ visitor }) => {
  const page = await visitor();
  await arrive(page, { name: 'Ada' });
  for (const place of ['Decide', 'My Graph', 'Tree', 'Audit', 'Collective']) {
    await go(page, place);
    await page.reload();
    await page.getByRole('navigation').waitFor();
    await settled(page);
    const address = page.url();
    const skip = page.getByRole('link', { name: 'Skip to content' });
    assert.ok((await skip.boundingBox()).y < 0, `${place}: the link shows only with the focus`);
    await page.keyboard.press('Tab');
    assert.ok(await skip.evaluate((link) => link === document.activeElement), `${place}: the first stop`);
    assert.ok((await skip.boundingBox()).y >= 0, place);
    await page.keyboard.press('Enter');
    assert.ok(await page.evaluate(() => document.activeElement === document.querySelector('main')), place);
    assert.equal(page.url(), address);
    if (place === 'Decide') assert.ok(await page.locator('#decide-tab').isVisible());
    await page.keyboard.press('Tab');
    assert.ok(await page.evaluate(() => document.querySelector('main').contains(document.activeElement)), place);
  }
}));
