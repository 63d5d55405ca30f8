'use strict';
// The Grafana dashboard and the alerting rules the package ships, against
// a real Prometheus that scrapes `rigwatch serve` on four machines: two
// fixture trees, a small one made here with a part over its limits, and the
// fixture with NVIDIA GPUs, read through the stand-in NVML.
// Grafana is not to be had here, so the dashboard is held to what Grafana
// does with it: the JSON has what an import reads, and every query of a
// panel or a variable, with the variables put in as Grafana puts them,
// returns series. The rules are loaded by that Prometheus, so their names
// and labels meet the exposition's own. Linux only, by
// test/js/platforms.js; Prometheus comes from Debian's prometheus package.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { root } = require('./helpers/child');
const { withServe } = require('./helpers/serve');
const { fixtureEnv, ownSensorsConfig } = require('./helpers/fixture_env');
const { withPrometheus, poll } = require('./helpers/prometheus');
const { nvidiaEnv, standinLibrary } = require('./helpers/nvidia_fixture');

const monitoring = path.join(root, 'monitoring');
const dashboard = JSON.parse(fs.readFileSync(path.join(monitoring, 'grafana-dashboard.json'), 'utf8'));

// A workstation with alarms and a desktop with power readings, both with
// limits for their temperatures and none of them over.
const machines = {
  workstation: fixtureEnv('intel-workstation', { sensorsConfig: ownSensorsConfig('intel-workstation') }),
  desktop: fixtureEnv('amd-desktop'),
};

// One chip, in millidegrees as hwmon gives them: a temperature over its max
// and crit limits with its alarm on, one without limits over the fixed
// threshold, and a fan header that has never turned.
const hotChip = {
  name: 'k10temp',
  temp1_label: 'Tctl',
  temp1_input: '96000',
  temp1_max: '80000',
  temp1_crit: '95000',
  temp1_crit_alarm: '1',
  temp2_input: '91000',
  fan1_input: '0',
};
function hotMachine(folder) {
  const chip = path.join(folder, 'sys', 'class', 'hwmon', 'hwmon0');
  fs.mkdirSync(chip, { recursive: true });
  fs.mkdirSync(path.join(folder, 'proc'));
  for (const [file, text] of Object.entries(hotChip)) fs.writeFileSync(path.join(chip, file), `${text}\n`);
  return { RIGWATCH_SYSFS_ROOT: path.join(folder, 'sys'), RIGWATCH_PROCFS_ROOT: path.join(folder, 'proc'), RIGWATCH_SENSORS_CONFIG: 'none' };
}

const kDataSource = { type: 'prometheus', uid: '${datasource}' };
const variables = dashboard.templating.list;
const panelTargets = dashboard.panels.flatMap((panel) => panel.targets.map((target) => ({ panel, target })));

// What Grafana makes of "$name" and "${name}": the value of a multi-value
// variable goes into the query as a regular expression, its metacharacters
// escaped, and the escapes escaped once more inside the PromQL string.
function substitute(expr, values) {
  return expr.replace(/\$(?:\{(\w+)\}|(\w+))/g, (whole, braced, bare) => {
    const name = braced ?? bare;
    assert.ok(Object.hasOwn(values, name), `${expr}: no value for $${name}`);
    return values[name];
  });
}
const everything = { instance: '.*', hardware: '.*' };
const concrete = (value) => value.replace(/[.*+?^${}()|[\]\\]/g, '\\$&').replace(/\\/g, '\\\\');

// The dashboard is written in the schema of the oldest Grafana the docs
// name, 9.4: schemaVersion 38, whose tables set their cells in
// custom.cellOptions; a later Grafana migrates it on import.
const kSchemaVersion = 38;
const kOldestGrafana = '9.4';
// The transformations that Grafana 9.4 has, of those a dashboard like this
// one might use (timeSeriesTable took its present options in schema 39).
const kSchemaTransformations = new Set(['organize', 'merge', 'reduce', 'labelsToFields', 'sortBy', 'filterFieldsByName',
  'filterByValue', 'calculateField', 'joinByField', 'seriesToRows']);

test('the JSON has what Grafana\'s import reads, in the schema of the Grafana the docs name', () => {
  // The top-level fields an import takes; id null so that it creates a new dashboard.
  assert.equal(dashboard.id, null);
  for (const field of ['uid', 'title', 'refresh', 'timezone']) assert.equal(typeof dashboard[field], 'string', field);
  assert.equal(dashboard.schemaVersion, kSchemaVersion);
  assert.equal(typeof dashboard.time.from, 'string');
  assert.equal(typeof dashboard.time.to, 'string');
  assert.ok(Array.isArray(dashboard.annotations.list) && Array.isArray(dashboard.links), 'annotations and links');
  assert.ok(Array.isArray(dashboard.templating.list), 'templating');
  assert.equal(dashboard.__requires.find(({ type }) => type === 'grafana')?.version, `${kOldestGrafana}.0`);
  const docs = fs.readFileSync(path.join(root, 'docs', 'prometheus.md'), 'utf8');
  assert.match(docs, new RegExp(`In Grafana ${kOldestGrafana.replace('.', '\\.')} or later`));
  assert.match(docs, new RegExp(`\`schemaVersion\` is ${kSchemaVersion}`));

  // The data source is a variable of the dashboard, so it asks for none at import.
  assert.deepEqual(variables.map(({ type, name }) => [type, name]),
    [['datasource', 'datasource'], ['query', 'instance'], ['query', 'hardware']]);
  assert.equal(variables[0].query, 'prometheus');
  for (const variable of variables.slice(1)) {
    assert.deepEqual(variable.datasource, kDataSource, variable.name);
    // A query as text, which Grafana 9.4 reads and later ones migrate.
    assert.equal(variable.query, variable.definition, variable.name);
    assert.equal(variable.allValue, '.*', variable.name);
  }

  // Every panel: a unique id, a place on the grid, a type the dashboard
  // says it requires, the data source variable, and queries with their own refIds.
  assert.ok(dashboard.__requires.some(({ type, id }) => type === 'datasource' && id === 'prometheus'));
  const required = new Set(dashboard.__requires.filter(({ type }) => type === 'panel').map(({ id }) => id));
  assert.equal(new Set(dashboard.panels.map(({ id }) => id)).size, dashboard.panels.length);
  for (const panel of dashboard.panels) {
    assert.ok(Number.isInteger(panel.id), panel.title);
    assert.ok(required.has(panel.type), `${panel.title}: ${panel.type}`);
    for (const key of ['h', 'w', 'x', 'y']) assert.ok(Number.isInteger(panel.gridPos[key]), `${panel.title} gridPos.${key}`);
    assert.ok(panel.gridPos.x + panel.gridPos.w <= 24, panel.title);
    assert.deepEqual(panel.datasource, kDataSource, panel.title);
    assert.ok(panel.targets.length > 0, panel.title);
    assert.equal(new Set(panel.targets.map(({ refId }) => refId)).size, panel.targets.length, panel.title);
    for (const target of panel.targets) {
      assert.deepEqual(target.datasource, kDataSource, panel.title);
      assert.equal(typeof target.expr, 'string', `${panel.title} ${target.refId}`);
    }
    assert.ok(Array.isArray(panel.fieldConfig.overrides), `${panel.title} overrides`);
    assert.equal(typeof panel.fieldConfig.defaults, 'object', `${panel.title} defaults`);
    // Schema 37's legend and schema 38's table cells; nothing of a later schema.
    if (panel.options.legend) assert.equal(typeof panel.options.legend.showLegend, 'boolean', panel.title);
    const custom = [panel.fieldConfig.defaults.custom ?? {},
      ...panel.fieldConfig.overrides.flatMap(({ properties }) => properties.map(({ id, value }) => ({ [id.replace(/^custom\./, '')]: value })))];
    if (panel.type === 'table') {
      assert.ok(custom.every((options) => !('displayMode' in options)), `${panel.title}: displayMode is schema 37's`);
      assert.ok(custom.some((options) => 'cellOptions' in options), `${panel.title}: cellOptions`);
    }
    for (const { id } of panel.transformations ?? []) assert.ok(kSchemaTransformations.has(id), `${panel.title}: ${id}`);
  }
  assert.deepEqual(dashboard.panels.map(({ title }) => title), [
    'Temperatures', 'Fans', 'Voltages', 'Power', 'Clocks', 'Loads, levels and duty', 'Alarms and faults',
  ]);
  // The limit lines are the temperature panel's second query, drawn dashed.
  const temperatures = dashboard.panels[0];
  assert.match(temperatures.targets[1].expr, /rigwatch_sensor_limit_celsius/);
  const dashed = temperatures.fieldConfig.overrides.find(({ matcher }) =>
    matcher.id === 'byFrameRefID' && matcher.options === temperatures.targets[1].refId);
  assert.equal(dashed?.properties.find(({ id }) => id === 'custom.lineStyle')?.value.fill, 'dash');
  assert.equal(dashboard.panels.at(-1).type, 'table');
});

// Runs body with `rigwatch serve` on each of the environments, given the
// ports they listen on.
async function withServes(environments, body, ports = []) {
  if (ports.length === environments.length) return body(ports);
  const output = await withServe([], { env: environments[ports.length], timeoutMs: 100000 },
    ({ port }) => withServes(environments, body, [...ports, port]));
  assert.equal(output.code, 0, output.stderr);
}

// The stand-in NVML is built with the C++ tests, which the arm64 cross
// build leaves out: there the NVIDIA machine is left out too.
const withNvidia = fs.existsSync(standinLibrary);

test('a Prometheus that scrapes rigwatch serve on four machines and loads the rules', { timeout: 120000 }, async (t) => {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'rigwatch-hot-'));
  const names = ['workstation', 'desktop', 'hot', ...(withNvidia ? ['nvidia'] : [])];
  try {
    const environments = [machines.workstation, machines.desktop, hotMachine(scratch), ...(withNvidia ? [nvidiaEnv().env] : [])];
    await withServes(environments, async (ports) => {
      const instances = Object.fromEntries(names.map((name, at) => [name, `127.0.0.1:${ports[at]}`]));
      const hostName = Object.fromEntries(names.map((name) => [instances[name], name]));
      await withPrometheus(Object.values(instances), [path.join(monitoring, 'rigwatch-alerts.yml')], async (prometheus) => {
        const query = async (expr) =>
          (await prometheus.get(`/api/v1/query?query=${encodeURIComponent(expr)}`))?.result ?? [];
        const labelValues = async (definition, values) => {
          const [, selector, label] = /^label_values\((.+), (\w+)\)$/.exec(definition);
          const data = await prometheus.get(`/api/v1/label/${label}/values?match[]=${encodeURIComponent(substitute(selector, values))}`);
          return (data ?? []).sort();
        };
        const alerts = async () => (await prometheus.get('/api/v1/alerts'))?.alerts ?? [];
        const alertKeys = async () => (await alerts())
          .map(({ labels }) => `${labels.alertname} ${hostName[labels.instance]} ${labels.hardware} ${labels.sensor}`).sort();
        const expectedAlerts = [
          // The clock-event reasons the first GPU says are on.
          ...(withNvidia ? [
            'RigwatchHardwareAlarm nvidia nvidia-pci-0100 Power Cap Alarm',
            'RigwatchHardwareAlarm nvidia nvidia-pci-0100 Thermal Slowdown Alarm',
          ] : []),
          'RigwatchHardwareAlarm workstation nct6798-isa-0290 in10 Alarm',
          'RigwatchHardwareAlarm workstation nct6798-isa-0290 intrusion0 Alarm',
          'RigwatchHardwareCritAlarm hot k10temp-virtual-0 Tctl Crit Alarm',
          'RigwatchSensorAtCritLimit hot k10temp-virtual-0 Tctl',
          'RigwatchSensorAtMaxLimit hot k10temp-virtual-0 Tctl',
          'RigwatchTemperatureHigh hot k10temp-virtual-0 temp2',
        ];

        // Prometheus takes up new targets at most every 5 s; then every
        // query has had a scrape of each machine to answer from, and the
        // rules an evaluation after it.
        await poll(async () => {
          if ((await query('up == 1')).length !== names.length) return false;
          for (const { target } of panelTargets) if (!(await query(substitute(target.expr, everything))).length) return false;
          return (await alerts()).length >= expectedAlerts.length;
        }, 30000);

        await t.test('the variables list the hosts, and the items of the hosts chosen', async () => {
          const instance = variables.find(({ name }) => name === 'instance').definition;
          assert.deepEqual(await labelValues(instance, {}), Object.values(instances).sort(), prometheus.log());
          const hardware = variables.find(({ name }) => name === 'hardware').definition;
          const allHardware = await labelValues(hardware, everything);
          const items = ['coretemp-isa-0000', 'k10temp-pci-00c3', 'k10temp-virtual-0', ...(withNvidia ? ['nvidia-pci-0100'] : [])];
          for (const item of items) assert.ok(allHardware.includes(item), allHardware.join());
          const workstationHardware = await labelValues(hardware, { instance: concrete(instances.workstation) });
          assert.ok(workstationHardware.includes('coretemp-isa-0000') && !workstationHardware.includes('k10temp-pci-00c3'),
            workstationHardware.join());
        });

        await t.test('every panel query returns series, only those of the host or item chosen', async () => {
          for (const panel of dashboard.panels) {
            // With every host and every item.
            const results = [];
            for (const target of panel.targets) {
              const series = await query(substitute(target.expr, everything));
              assert.ok(series.length > 0, `${panel.title} ${target.refId}: no series for ${target.expr}`);
              results.push(series);
            }
            // With one host, then one item, that every query of the panel
            // has: only that host's series, then only that item's.
            const pairs = results.map((series) => new Set(series.map(({ metric }) => `${metric.instance}\n${metric.hardware}`)));
            const shared = [...pairs[0]].filter((pair) => pairs.every((set) => set.has(pair))).sort();
            assert.ok(shared.length > 0, `${panel.title}: no host and item that all its queries have`);
            const [host, item] = shared[0].split('\n');
            for (const [label, values] of [
              ['instance', { instance: concrete(host), hardware: '.*' }],
              ['hardware', { instance: '.*', hardware: concrete(item) }],
            ]) {
              for (const target of panel.targets) {
                const series = await query(substitute(target.expr, values));
                assert.ok(series.length > 0, `${panel.title} ${target.refId}: no series for ${label} ${values[label]}`);
                assert.deepEqual([...new Set(series.map(({ metric }) => metric[label]))], [label === 'instance' ? host : item],
                  `${panel.title} ${target.refId}: ${label}`);
              }
            }
          }
          // The limit lines leave out the limits that are none: the
          // workstation's voltages at 0, an NVMe drive's 65261.85 °C.
          const limits = await query(substitute(dashboard.panels[0].targets[1].expr, everything));
          assert.ok(limits.every(({ value }) => Number(value[1]) > 0 && Number(value[1]) < 250), JSON.stringify(limits));
          // The alarm table shows the workstation's latched intrusion alarm as on.
          const alarms = dashboard.panels.find(({ type }) => type === 'table').targets[0];
          const intrusion = (await query(substitute(alarms.expr, everything)))
            .find(({ metric }) => metric.sensor === 'intrusion0 Alarm');
          assert.equal(intrusion?.metric.instance, instances.workstation);
          assert.equal(intrusion?.value[1], '1');
        });

        await t.test('the rules: pending for the hot part and the workstation\'s alarms, quiet for the rest', async () => {
          assert.deepEqual(await alertKeys(), expectedAlerts);
          const all = await alerts();
          assert.ok(all.every(({ state, labels }) => state === 'pending' && /^(warning|critical)$/.test(labels.severity)), JSON.stringify(all));
          const crit = all.find(({ labels }) => labels.alertname === 'RigwatchSensorAtCritLimit');
          assert.equal(crit.annotations.summary, `${instances.hot}: k10temp-virtual-0 Tctl reads 96 celsius, at or above its crit limit`);
        });
      });
    });
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true });
  }
});
