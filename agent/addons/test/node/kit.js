// Loads the test frame kit add-on from the build's tests folder.
'use strict';
const path = require('node:path');

const buildDir = path.resolve(process.env.BUILD_DIR || path.join(__dirname, '../../../../build/plain'));

module.exports = require(path.join(buildDir, 'tests', 'framekit.node'));
