'use strict';
// The environment for an npm or node started on the packed package. Under
// `npm test` the environment carries this package's npm context; the inner
// npm must find its own project, not ours. The installed package is the
// plain build of its own tree, also when the suite runs over another.
function npmEnvironment(extra = {}) {
  const env = { ...process.env };
  for (const name of Object.keys(env)) {
    if (/^npm_(package_|lifecycle_|command$|config_local_prefix$|config_call$|config_build_from_source$)/i.test(name)) {
      delete env[name];
    }
  }
  delete env.RIGWATCH_BUILD_DIR;
  delete env.RIGWATCH_BUILD_FROM_SOURCE;
  return { ...env, ...extra };
}

module.exports = { npmEnvironment };
