// SPDX-License-Identifier: Apache-2.0
// Runs the Khronos glTF validator on one file for the glTF runtime's tests:
//   node validate.js VALIDATOR_DIR FILE
// prints one line per error, "CODE POINTER MESSAGE", and exits 0; exits 2
// when the validator cannot be loaded or cannot read the file at all.
'use strict';
const fs = require('fs');
const path = require('path');

let validator;
try {
    validator = require(path.join(process.argv[2], 'node_modules', 'gltf-validator'));
} catch (e) {
    console.log('cannot load gltf-validator from ' + process.argv[2] + ': ' + e.message);
    process.exit(2);
}
const file = process.argv[3];
const folder = path.dirname(file);
validator
    .validateBytes(new Uint8Array(fs.readFileSync(file)), {
        uri: path.basename(file),
        maxIssues: 1000,
        externalResourceFunction: (uri) =>
            new Promise((resolve, reject) => {
                fs.readFile(path.resolve(folder, decodeURIComponent(uri)), (err, data) => {
                    if (err) reject(err.toString());
                    else resolve(new Uint8Array(data));
                });
            }),
    })
    .then(
        (report) => {
            for (const m of report.issues.messages)
                if (m.severity === 0) console.log(m.code + ' ' + (m.pointer || '-') + ' ' + m.message);
        },
        (err) => {
            console.log('the validator cannot read the file: ' + err);
            process.exit(2);
        });
