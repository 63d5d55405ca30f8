'use strict';
// The dashboard page: one panel per hardware item, live over the server's
// event stream. Every name and label the sensor library gives is put in the
// page as text (textContent), never parsed as HTML.
(function () {
  const { formatReading } = globalThis.rigwatchFormat;
  const { unitInfo, readingNumber, kOnOffUnit } = globalThis.rigwatchUnits;

  const kChartHeight = 120;
  // Items with this many charts get a panel two columns wide.
  const kWideGroups = 4;
  const kRetryAfterCloseMs = 3000;
  const kPalette = ['#4e9af1', '#f28e2b', '#59a14f', '#e15759', '#b07aa1', '#76b7b2', '#edc948', '#ff9da7', '#9c755f', '#8cd17d'];
  // On/off states whose "on" is bad news.
  const kAlarmLabel = /alarm|fault/i;

  const panels = document.getElementById('panels');
  const statusLine = document.getElementById('status');
  const sinceLine = document.getElementById('since');
  const hostName = document.getElementById('host');

  let state = null;
  let connection = null;
  let connected = false;
  // Set once a hello came without the older part of the history (a machine
  // of thousands of sensors): from then on the page asks for all of it.
  let wholeHistory = false;
  const resizes = new ResizeObserver((entries) => {
    for (const entry of entries) entry.target.rigwatchResize?.();
  });

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function clock(ms) {
    const time = new Date(ms);
    return [time.getHours(), time.getMinutes(), time.getSeconds()].map((part) => String(part).padStart(2, '0')).join(':');
  }

  function own(object, key) {
    return object !== null && typeof object === 'object' && Object.hasOwn(object, key) ? object[key] : undefined;
  }

  function shown(value, unit) {
    const reading = formatReading(value, unit);
    return reading.unit ? `${reading.value} ${reading.unit}` : reading.value;
  }

  // ---- the status line ----

  function showStatus() {
    let kind;
    let text;
    if (!connected) {
      kind = state ? 'lost' : 'connecting';
      text = state ? 'Connection lost, reconnecting…' : 'Connecting…';
    } else if (state?.waiting) {
      // The server starts over with a new hello once the library is up.
      kind = 'waiting';
      text = `Waiting for the sensor library since ${clock(state.waiting.since)}…`;
    } else if (state?.stale) {
      kind = 'stale';
      // The reason may name the time again, in UTC; the local time above
      // says it already.
      const reason = state.stale.reason.replace(/ since \d{4}-\d\d-\d\dT[\d:.]+Z$/, '');
      text = `Readings stopped since ${clock(state.stale.since)}: ${reason}`;
    } else if (state?.takenAt) {
      kind = 'live';
      text = `Live, updated ${clock(state.takenAt)}`;
    } else {
      kind = 'connecting';
      text = 'Waiting for the first reading…';
    }
    statusLine.className = `status ${kind}`;
    statusLine.textContent = text;
    document.body.classList.toggle('dimmed', kind === 'lost' || kind === 'stale');
  }

  // ---- items, sensors and their groups ----

  // suspendedKey: the snapshot key that says the item's device sleeps, null
  // for one that has no power state.
  function createItem(name, model, units, suspendedKey) {
    const section = element('section', 'panel');
    const header = element('header', 'panel-head');
    header.append(element('h2', 'item-name', name));
    if (model) header.append(element('p', 'model', model));
    const asleepNote = element('p', 'asleep-note', 'asleep');
    asleepNote.hidden = true;
    header.append(asleepNote);
    const badges = element('div', 'badges');
    const charts = element('div', 'charts');
    const table = element('table', 'readings');
    const head = element('thead');
    const headRow = element('tr');
    for (const [text, className] of [['Sensor', 'label'], ['Value', 'num'], ['Min', 'num'], ['Max', 'num']]) {
      headRow.append(element('th', className, text));
    }
    head.append(headRow);
    table.append(head);
    // A machine with a hundred CPUs has hundreds of rows in one item; they
    // scroll inside the panel rather than push the others away.
    const rows = element('div', 'rows');
    rows.append(table);
    section.append(header, badges, charts, rows);
    panels.append(section);
    return { name, units, suspendedKey, asleep: false, asleepNote, sensors: new Map(), groups: new Map(), section, badges, charts, table };
  }

  function ensureItem(name, entry) {
    let item = state.items.get(name);
    if (!item) {
      const units = new Map(Object.entries(entry?.units ?? {}));
      item = createItem(name, entry?.model ?? '', units, typeof entry?.suspendedKey === 'string' ? entry.suspendedKey : null);
      state.items.set(name, item);
    }
    return item;
  }

  function createGroup(item, unit) {
    const tbody = element('tbody');
    const caption = element('tr', 'group');
    const { label } = unitInfo(unit);
    const cell = element('th', '', label ?? (unit || 'Readings'));
    cell.colSpan = 4;
    caption.append(cell);
    tbody.append(caption);
    item.table.append(tbody);
    const figure = element('figure', 'chart');
    const title = element('figcaption', '', unit ? `${label ?? 'Readings'} (${unit})` : 'Readings');
    const plot = element('div', 'plot');
    figure.append(title, plot);
    item.charts.append(figure);
    const group = { unit, sensors: [], tbody, figure, plot, chart: null, stale: true };
    item.groups.set(unit, group);
    item.section.classList.toggle('wide', item.groups.size >= kWideGroups);
    return group;
  }

  function ensureSensor(item, key, sample) {
    let sensor = item.sensors.get(key);
    if (sensor) return sensor;
    const unit = item.units.get(key) ?? '';
    const onOff = unit === kOnOffUnit || typeof sample === 'string';
    sensor = { key, unit, onOff, values: new Array(state.times.length).fill(null), current: undefined, extremes: null };
    if (onOff) {
      sensor.badge = element('span', 'badge', key);
      item.badges.append(sensor.badge);
    } else {
      const group = item.groups.get(unit) ?? createGroup(item, unit);
      sensor.color = kPalette[group.sensors.length % kPalette.length];
      group.sensors.push(sensor);
      group.stale = true;
      const row = element('tr');
      const label = element('td', 'label');
      const swatch = element('span', 'swatch');
      swatch.style.backgroundColor = sensor.color;
      label.append(swatch, document.createTextNode(key));
      sensor.cells = { value: element('td', 'num value'), min: element('td', 'num'), max: element('td', 'num') };
      row.append(label, sensor.cells.value, sensor.cells.min, sensor.cells.max);
      group.tbody.append(row);
    }
    item.sensors.set(key, sensor);
    return sensor;
  }

  // A sleeping device is left unread, which the item's readings say in
  // place of the nothing they have.
  function showSensor(sensor, asleep) {
    const extremes = sensor.extremes;
    const missing = asleep ? 'asleep' : 'no reading';
    if (sensor.onOff) {
      const on = sensor.current === 'Yes' || sensor.current === 1;
      const alarm = kAlarmLabel.test(sensor.key);
      sensor.badge.className = `badge ${on ? 'on' : 'off'}${alarm ? ' alarm' : ''}${!on && alarm && extremes?.[1] === 1 ? ' tripped' : ''}`;
      sensor.badge.title = sensor.current === undefined ? missing : `${on ? 'Yes' : 'No'}${!on && extremes?.[1] === 1 ? ' (was Yes earlier)' : ''}`;
      return;
    }
    sensor.cells.value.textContent = sensor.current === undefined ? (asleep ? missing : '—') : shown(sensor.current, sensor.unit);
    sensor.cells.min.textContent = extremes ? shown(extremes[0], sensor.unit) : '—';
    sensor.cells.max.textContent = extremes ? shown(extremes[1], sensor.unit) : '—';
  }

  // ---- charts ----

  function themeColor(name) {
    return getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  }

  function chartData(group) {
    return [state.times.map((ms) => ms / 1000), ...group.sensors.map((sensor) => sensor.values)];
  }

  // Clock times under the chart, to the second while it spans only a few
  // minutes; the date would only repeat itself.
  function timeTicks(chart, splits) {
    const span = splits.length > 1 ? splits[splits.length - 1] - splits[0] : 0;
    return splits.map((seconds) => clock(seconds * 1000).slice(0, span >= 180 ? 5 : 8));
  }

  function buildChart(group) {
    group.chart?.destroy();
    const axis = { stroke: themeColor('--muted'), grid: { stroke: themeColor('--grid'), width: 1 }, ticks: { stroke: themeColor('--grid'), width: 1 } };
    const percent = group.unit === '%';
    const options = {
      width: Math.max(120, group.plot.clientWidth),
      height: kChartHeight,
      legend: { show: false },
      cursor: { drag: { x: false, y: false, setScale: false }, points: { show: false } },
      scales: {
        x: { time: true },
        y: percent ? { range: (chart, min, max) => [0, Math.max(100, max ?? 0)] } : {},
      },
      axes: [{ ...axis, values: timeTicks, space: 64 }, { ...axis, size: 52 }],
      series: [{}, ...group.sensors.map((sensor) => ({ label: sensor.key, stroke: sensor.color, width: 1.5, points: { show: false } }))],
    };
    group.chart = new uPlot(options, chartData(group), group.plot);
    group.plot.rigwatchResize = () => {
      const width = Math.max(120, group.plot.clientWidth);
      if (group.chart && width !== group.chart.width) group.chart.setSize({ width, height: kChartHeight });
    };
    resizes.observe(group.plot);
    group.stale = false;
  }

  function drawCharts() {
    for (const item of state.items.values()) {
      for (const group of item.groups.values()) {
        if (group.stale) buildChart(group);
        else group.chart.setData(chartData(group));
        // How many snapshots the chart holds, for whoever inspects the page.
        group.figure.dataset.points = String(state.times.length);
      }
    }
  }

  // ---- what the events carry ----

  function trimHistory() {
    const newest = state.times[state.times.length - 1];
    let drop = 0;
    while (drop < state.times.length && state.times[drop] <= newest - state.historyMs) drop += 1;
    if (drop === 0) return;
    state.times.splice(0, drop);
    for (const item of state.items.values()) for (const sensor of item.sensors.values()) sensor.values.splice(0, drop);
  }

  function applyExtremes(extremes) {
    for (const item of state.items.values()) {
      for (const sensor of item.sensors.values()) {
        const pair = own(own(extremes, item.name), sensor.key);
        sensor.extremes = Array.isArray(pair) ? pair : null;
      }
    }
  }

  // Panels follow the order of the latest snapshot.
  function orderPanels(names) {
    const wanted = names.map((name) => state.items.get(name).section);
    const current = [...panels.children];
    if (wanted.every((section, i) => current[i] === section)) return;
    for (const section of wanted) panels.append(section);
  }

  function applySnapshot({ takenAt, readings, extremes }, { record }) {
    const items = readings !== null && typeof readings === 'object' ? readings : {};
    if (record) {
      state.times.push(takenAt);
      for (const item of state.items.values()) for (const sensor of item.sensors.values()) sensor.values.push(null);
    }
    const seen = new Set();
    for (const [name, sensors] of Object.entries(items)) {
      const item = ensureItem(name, null);
      for (const [key, value] of Object.entries(sensors ?? {})) {
        if (key === item.suspendedKey) continue;
        const sensor = ensureSensor(item, key, value);
        sensor.current = value;
        if (record) sensor.values[sensor.values.length - 1] = readingNumber(value);
        seen.add(sensor);
      }
    }
    for (const item of state.items.values()) {
      const present = Object.hasOwn(items, item.name);
      item.section.classList.toggle('missing', !present);
      item.asleep = present && item.suspendedKey !== null && own(items[item.name], item.suspendedKey) === 'Yes';
      item.section.classList.toggle('asleep', item.asleep);
      item.asleepNote.hidden = !item.asleep;
      for (const sensor of item.sensors.values()) if (!seen.has(sensor)) sensor.current = undefined;
    }
    orderPanels(Object.keys(items));
    if (record) trimHistory();
    state.takenAt = takenAt;
    state.stale = null;
    applyExtremes(extremes);
  }

  function showAll() {
    for (const item of state.items.values()) for (const sensor of item.sensors.values()) showSensor(sensor, item.asleep);
    drawCharts();
    showStatus();
  }

  function onHello(hello) {
    for (const item of state?.items.values() ?? []) for (const group of item.groups.values()) group.chart?.destroy();
    resizes.disconnect();
    panels.replaceChildren();
    state = {
      historyMs: hello.historyMs,
      times: hello.history.times.slice(),
      items: new Map(),
      stale: hello.stale,
      waiting: hello.waiting ?? null,
      takenAt: null,
    };
    hostName.textContent = hello.host ? `on ${hello.host}` : '';
    document.title = hello.host ? `${hello.host} · rigwatch` : 'rigwatch';
    sinceLine.textContent = `Min and max since ${clock(hello.startedAt)}`;

    const latest = hello.snapshot?.readings ?? null;
    for (const entry of hello.hardware) {
      const item = ensureItem(entry.name, entry);
      const keys = new Set([...Object.keys(own(latest, entry.name) ?? {}), ...Object.keys(own(hello.history.values, entry.name) ?? {})]);
      for (const key of keys) {
        if (key === item.suspendedKey) continue;
        const sensor = ensureSensor(item, key, own(own(latest, entry.name), key));
        const values = own(own(hello.history.values, entry.name), key);
        if (Array.isArray(values)) sensor.values = values.slice();
      }
    }
    if (hello.snapshot) applySnapshot({ ...hello.snapshot, extremes: hello.extremes }, { record: false });
    else applyExtremes(hello.extremes);
    state.stale = hello.stale;
    showAll();
  }

  function onSnapshot(snapshot) {
    if (!state) return;
    applySnapshot(snapshot, { record: true });
    showAll();
  }

  function onStale(stale) {
    if (!state) return;
    state.stale = stale;
    showStatus();
  }

  // ---- the connection ----

  function listen(name, handler) {
    connection.addEventListener(name, (event) => handler(JSON.parse(event.data)));
  }

  function connect() {
    connection = new EventSource(wholeHistory ? '/events?history=full' : '/events');
    listen('hello', (hello) => {
      if (hello.history.partial && !wholeHistory) {
        wholeHistory = true;
        connection.close();
        connect();
        return;
      }
      connected = true;
      onHello(hello);
    });
    listen('snapshot', onSnapshot);
    listen('stale', onStale);
    connection.addEventListener('error', () => {
      connected = false;
      showStatus();
      // The browser retries a dropped stream by itself, but not one the
      // server refused (too many pages, or stopping): that is retried here.
      if (connection.readyState === EventSource.CLOSED) {
        connection.close();
        setTimeout(connect, kRetryAfterCloseMs);
      }
    });
  }

  matchMedia('(prefers-color-scheme: dark)').addEventListener('change', () => {
    if (!state) return;
    for (const item of state.items.values()) for (const group of item.groups.values()) group.stale = true;
    drawCharts();
  });

  connect();
})();
