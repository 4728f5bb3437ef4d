// Chromium must accept what the SDP writer produces: for each offer kind an
// answer to a live offer of that kind, and the connection's own bundled
// offer, whose answer must bundle both mids.
//   node accept.js <path of SdpTool>
'use strict';
const assert = require('assert');
const { execFileSync } = require('child_process');
const { SCENARIOS, withPage, makeOffer, applyAnswer, answerOffer } = require('./chromium');

const tool = process.argv[2];
const run = (mode, input) => execFileSync(tool, [mode], { input, timeout: 10000 }).toString();

withPage(async (page) => {
  for (const scenario of SCENARIOS) {
    const offer = await makeOffer(page, scenario);
    const answer = run('answer', offer);
    if (scenario === 'video-first') {
      // The check can fail: the same answer with its sections swapped is refused.
      const [head, first, second] = answer.split(/(?=^m=)/m);
      assert.notStrictEqual(await applyAnswer(page, head + second + first), '', 'swapped answer was accepted');
    }
    const error = await applyAnswer(page, answer);
    assert.strictEqual(error, '', `${scenario}: Chromium refused the answer:\n${error}`);
    console.log(`ok: answer to ${scenario}`);
  }
  const { error, answer } = await answerOffer(page, run('offer', ''));
  assert.strictEqual(error, '', `Chromium refused the offer:\n${error}`);
  assert.match(answer, /^a=group:BUNDLE audio video\r$/m, `answer does not bundle both mids:\n${answer}`);
  // Read back as the connection applies it: both tags bundled with their media.
  assert.strictEqual(run('bundle', answer).trim(), 'audio:audio video:video');
  console.log('ok: bundled offer');
}).catch((e) => {
  console.error(e.message || e);
  process.exit(1);
});
