'use strict';
// What node runs in a child of runInChild (./child.js): the exported
// function `entry` of the child script `script`, given `args`. The variable
// that names them goes before the script runs, which sees the environment
// its test gave it.
const { script, entry, args } = JSON.parse(process.env.RIGWATCH_CHILD);
delete process.env.RIGWATCH_CHILD;
require(script)[entry](args);
