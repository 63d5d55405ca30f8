'use strict';
// The probe of bench/lib/idle_costs.js: a caller that takes a snapshot now
// and then, through the provider the environment points at.
const { addon, print } = require('../../test/js/helpers/in_child');

// The whole process's CPU per status(), `calls` calls `apartMs` apart.
async function spacedCalls({ calls, apartMs }) {
  const watch = new addon.rigwatch();
  if (!(await watch.init(0))) throw new Error('init failed');
  await watch.status();
  let cpu = 0;
  for (let i = 0; i < calls; i++) {
    await new Promise((resolve) => setTimeout(resolve, apartMs));
    const before = process.cpuUsage();
    await watch.status();
    const used = process.cpuUsage(before);
    cpu += used.user + used.system;
  }
  watch.deInit();
  print({ cpuMicroseconds: cpu / calls });
}

module.exports = { spacedCalls };
