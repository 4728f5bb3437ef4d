// Writes one real Chromium offer per scenario into test/sdp/data as
// <scenario>.sdp (CRLF text, as the browser gives it). Run once, by hand,
// inside a loopback-only namespace, and commit the result:
//   unshare -n sh -c 'ip link set lo up; timeout -k 5 120 node make-offers.js'
'use strict';
const fs = require('fs');
const path = require('path');
const { SCENARIOS, withPage, makeOffer } = require('./chromium');

withPage(async (page) => {
  for (const scenario of SCENARIOS) {
    const sdp = await makeOffer(page, scenario);
    const file = path.join(__dirname, '..', 'data', `${scenario}.sdp`);
    fs.writeFileSync(file, sdp);
    console.log(`${file}: ${sdp.length} bytes`);
  }
}).catch((e) => {
  console.error(e);
  process.exit(1);
});
