'use strict';
// The children of linux-sensors-oracle.test.js.
const { addon, print } = require('../helpers/in_child');

// The texts of the default roots, and of the default configuration files
// unless `configFile` is named.
async function texts({ configFile }) {
  for (const name of ['RIGWATCH_SYSFS_ROOT', 'RIGWATCH_PROCFS_ROOT', 'RIGWATCH_SENSORS_CONFIG']) delete process.env[name];
  if (configFile) process.env.RIGWATCH_SENSORS_CONFIG = configFile;
  const watch = new addon.rigwatch();
  print(await watch.init(0));
  print(await watch.status());
  print(await watch.details());
  watch.deInit();
}

module.exports = { texts };
