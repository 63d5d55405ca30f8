'use strict';
// The dashboard page: one panel per hardware item, live over the server's
// event stream. Every name and label the sensor library gives is put in the
// page as text (textContent), never parsed as HTML. A hello fills every
// panel; from then on a second's update writes only the texts that changed,
// in the panels in view, and draws only the charts in view. A panel out of
// view catches up as it comes into view, and asks for its item's history
// the first time it does.
(function () {
  const { formatReading } = globalThis.rigwatchFormat;
  const { unitInfo, readingNumber, kOnOffUnit } = globalThis.rigwatchUnits;
  const { displayOrder } = globalThis.rigwatchOrder;
  const { highLimits, limitLevel, isAlarmKey } = globalThis.rigwatchLimits;
  const { decodeColumn, decodeTimes } = globalThis.rigwatchHistoryColumns;
  const { valueScale, timeTicks } = globalThis.rigwatchChartAxes;
  const { chartReadout } = globalThis.rigwatchChartReadout;
  const { kNoHardwareSensorsLine, kMissingSensorEntry } = globalThis.rigwatchEmptyMachine;

  const kChartHeight = 150;
  // Items with this many charts get a panel two columns wide.
  const kWideGroups = 4;
  // Readings of one family from which on they are charted as a band.
  const kBandMembers = 8;
  // How many times the readings' size a limit may be and still widen the
  // chart's range to show it.
  const kLimitReach = 4;
  const kRetryAfterCloseMs = 3000;
  // How near the screen a panel asks for its history, and a chart is drawn,
  // so that a scroll finds them ready.
  const kViewMargin = '200px 0px';
  const kPalette = ['#4e9af1', '#f28e2b', '#59a14f', '#e15759', '#b07aa1', '#76b7b2', '#edc948', '#ff9da7', '#9c755f', '#8cd17d'];

  const panels = document.getElementById('panels');
  const statusLine = document.getElementById('status');
  const sinceLine = document.getElementById('since');
  const hostName = document.getElementById('host');
  const noSensorsLine = document.getElementById('no-sensors');

  let state = null;
  let connection = null;
  let connected = false;
  const resizes = new ResizeObserver((entries) => {
    for (const entry of entries) entry.target.rigwatchResize?.();
  });
  const views = new IntersectionObserver(
    (entries) => {
      for (const entry of entries) entry.target.rigwatchView?.(entry.isIntersecting);
    },
    { rootMargin: kViewMargin },
  );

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

  // Writes that would leave the node as it is are left out: each one would
  // have the browser lay out and paint again for nothing.
  function setText(node, text) {
    if (node.textContent !== text) node.textContent = text;
  }

  function setTitle(node, text) {
    if (node.title !== text) node.title = text;
  }

  function setClass(node, className) {
    if (node.className !== className) node.className = className;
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

  // The command's line for a machine without hardware sensors, its entry
  // a link to the page the server answers.
  function showNoSensors(show) {
    noSensorsLine.hidden = !show;
    if (!show || noSensorsLine.firstChild) return;
    const link = element('a', '', kMissingSensorEntry);
    link.href = `/${kMissingSensorEntry}`;
    noSensorsLine.append(kNoHardwareSensorsLine.slice(0, kNoHardwareSensorsLine.indexOf(kMissingSensorEntry)), link);
  }

  // ---- items, sensors and their groups ----

  // entry: the item as the hello names it, null for one only a snapshot
  // does; its suspendedKey is the snapshot key that says the item's device
  // sleeps, absent for one that has no power state.
  function createItem(name, entry) {
    const section = element('section', 'panel');
    const header = element('header', 'panel-head');
    const title = element('h2', 'item-name', name);
    title.title = name;
    header.append(title);
    const model = entry?.model ?? '';
    if (model) {
      const line = element('p', 'model', model);
      line.title = model;
      header.append(line);
    }
    const asleepNote = element('p', 'asleep-note', 'asleep');
    asleepNote.hidden = true;
    header.append(asleepNote);
    const badges = element('div', 'badges');
    const charts = element('div', 'charts');
    const table = element('table', 'readings');
    const head = element('thead');
    const headRow = element('tr');
    for (const [text, className] of [['Sensor', 'label'], ['Value', 'num'], ['Min', 'num extreme'], ['Max', 'num extreme']]) {
      headRow.append(element('th', className, text));
    }
    head.append(headRow);
    table.append(head);
    const tableBox = element('div', 'table-box');
    tableBox.append(table);
    section.append(header, badges, charts, tableBox);
    section.rigwatchResize = () => fitPanel(section);
    resizes.observe(section);
    panels.append(section);
    const item = {
      name,
      units: new Map(Object.entries(entry?.units ?? {})),
      sensorOrder: Array.isArray(entry?.sensorOrder) ? entry.sensorOrder : [],
      limits: entry?.limits ?? {},
      suspendedKey: typeof entry?.suspendedKey === 'string' ? entry.suspendedKey : null,
      faults: new Map(Object.entries(entry?.faults ?? {}).filter(([, faultKey]) => typeof faultKey === 'string')),
      asleep: false,
      asleepNote,
      sensors: new Map(),
      groups: new Map(),
      arranged: false,
      section,
      badges,
      charts,
      table,
      head,
      historyAsked: false,
      inView: false,
    };
    section.rigwatchView = (inView) => {
      item.inView = inView;
      if (!inView) return;
      askHistory(item);
      showReadings(item);
    };
    views.observe(section);
    return item;
  }

  // The page's rows are a grid of small tracks: each panel spans as many as
  // its height takes, so a short one fills the gap under another.
  function fitPanel(section) {
    const grid = getComputedStyle(panels);
    const track = parseFloat(grid.gridAutoRows);
    const gap = parseFloat(grid.columnGap) || 0;
    if (!(track > 0)) return;
    section.style.gridRowEnd = `span ${Math.ceil((section.getBoundingClientRect().height + gap) / track)}`;
  }

  function ensureItem(name, entry) {
    let item = state.items.get(name);
    if (!item) {
      item = createItem(name, entry);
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
    const figure = element('figure', 'chart');
    const titleText = unit ? `${label ?? 'Readings'} (${unit})` : 'Readings';
    const title = element('figcaption', '', titleText);
    title.title = titleText;
    const plot = element('div', 'plot');
    figure.append(title, plot);
    // stale: the chart is to be made anew (its lines changed); dirty: to be
    // drawn again (its data changed).
    const group = { unit, sensors: [], band: null, limitLines: [], caption, tbody, figure, plot, chart: null, valueScale: null, stale: true, dirty: true, inView: false };
    figure.rigwatchView = (inView) => {
      group.inView = inView;
      if (inView && group.dirty) drawChart(group);
    };
    views.observe(figure);
    item.groups.set(unit, group);
    return group;
  }

  function ensureSensor(item, key, sample) {
    let sensor = item.sensors.get(key);
    if (sensor) return sensor;
    const unit = item.units.get(key) ?? '';
    const onOff = unit === kOnOffUnit || typeof sample === 'string';
    const limits = own(item.limits, key) ?? null;
    sensor = { key, unit, onOff, limits, values: new Array(state.times.length).fill(null), current: undefined, faulted: false, extremes: null, view: null };
    item.sensors.set(key, sensor);
    item.arranged = false;
    return sensor;
  }

  // Many readings of one kind whose labels differ only in a number (per-core
  // loads and clocks) are charted as one band, their minimum to maximum,
  // with their mean; the item's other readings of that unit keep their own
  // lines. Not voltages: rails sit at different levels, and a band across
  // them says nothing.
  function bandOf(sensors, unit) {
    if (unit === 'V') return null;
    const families = new Map();
    for (const sensor of sensors) {
      if (!/\d/.test(sensor.key)) continue;
      const template = sensor.key.replace(/\d+/g, '#');
      if (!families.has(template)) families.set(template, []);
      families.get(template).push(sensor);
    }
    let members = [];
    for (const family of families.values()) if (family.length > members.length) members = family;
    if (members.length < kBandMembers) return null;
    const inBand = new Set(members);
    return { members, lines: sensors.filter((sensor) => !inBand.has(sensor)) };
  }

  function labelCell(tag, className, key) {
    const cell = element(tag, className);
    cell.title = key;
    return cell;
  }

  function rowView(sensor) {
    if (!sensor.row) {
      sensor.row = element('tr', 'reading');
      const label = labelCell('td', 'label', sensor.key);
      sensor.swatch = element('span', 'swatch');
      label.append(sensor.swatch, document.createTextNode(sensor.key));
      sensor.rowCells = { value: element('td', 'num value'), min: element('td', 'num extreme'), max: element('td', 'num extreme') };
      sensor.row.append(label, sensor.rowCells.value, sensor.rowCells.min, sensor.rowCells.max);
    }
    sensor.swatch.style.backgroundColor = sensor.color;
    sensor.view = 'row';
    sensor.cells = sensor.rowCells;
    return sensor.row;
  }

  // A band's readings in a grid of small cells, each its value; the minimum
  // and maximum are on hover. The words after the number, the same in every
  // cell ("Clock" of "CPU3 Clock"), are left to the group's caption.
  function cellView(sensor) {
    if (!sensor.cell) {
      const label = labelCell('span', 'label', sensor.key);
      label.textContent = sensor.key.replace(/(\d)(\s+\D+)+$/, '$1');
      label.setAttribute('aria-label', sensor.key);
      sensor.cellCells = { value: element('span', 'value') };
      sensor.cell = element('div', 'core');
      sensor.cell.append(label, sensor.cellCells.value);
    }
    sensor.view = 'cell';
    sensor.cells = sensor.cellCells;
    return sensor.cell;
  }

  function bandRows(group) {
    if (!group.bandHead) {
      group.bandHead = element('tr', 'band-head');
      const head = element('th');
      head.colSpan = 4;
      const swatch = element('span', 'swatch band');
      swatch.style.backgroundColor = kPalette[0];
      group.bandText = document.createTextNode('');
      head.append(swatch, group.bandText);
      group.bandHead.append(head);
      group.bandBody = element('tr', 'band-cells');
      const cell = element('td');
      cell.colSpan = 4;
      group.cores = element('div', 'cores');
      cell.append(group.cores);
      group.bandBody.append(cell);
    }
    group.bandText.textContent = `${group.band.members.length} readings: their minimum to maximum and their mean on the chart`;
    group.cores.replaceChildren(...group.band.members.map(cellView));
    return [group.bandHead, group.bandBody];
  }

  function layoutGroup(group, sensors) {
    group.sensors = sensors;
    group.band = bandOf(sensors, group.unit);
    const lines = group.band ? group.band.lines : sensors;
    // The band takes the first colour.
    const offset = group.band ? 1 : 0;
    lines.forEach((sensor, i) => {
      sensor.color = kPalette[(i + offset) % kPalette.length];
    });
    group.tbody.replaceChildren(group.caption, ...lines.map(rowView), ...(group.band ? bandRows(group) : []));
    const seen = new Map();
    for (const sensor of sensors) {
      for (const [level, value] of Object.entries(highLimits(sensor.limits))) seen.set(`${level} ${value}`, { level, value });
    }
    group.limitLines = [...seen.values()];
    group.stale = true;
    group.dirty = true;
  }

  function badgeView(sensor) {
    if (!sensor.badge) {
      sensor.badge = element('span', 'badge');
      sensor.badgeState = element('span', 'badge-state');
      sensor.badge.append(element('span', 'badge-label', sensor.key), sensor.badgeState);
    }
    return sensor.badge;
  }

  // Rows, badges and charts in the order the command lists the sensors, a
  // unit's group where its first sensor comes.
  function arrangeItem(item) {
    const byUnit = new Map();
    const badges = [];
    for (const key of displayOrder([...item.sensors.keys()], item.sensorOrder)) {
      const sensor = item.sensors.get(key);
      if (sensor.onOff) {
        badges.push(badgeView(sensor));
        continue;
      }
      if (!byUnit.has(sensor.unit)) byUnit.set(sensor.unit, []);
      byUnit.get(sensor.unit).push(sensor);
    }
    item.badges.replaceChildren(...badges);
    const groups = [];
    for (const [unit, sensors] of byUnit) {
      const group = item.groups.get(unit) ?? createGroup(item, unit);
      layoutGroup(group, sensors);
      groups.push(group);
    }
    item.table.replaceChildren(item.head, ...groups.map((group) => group.tbody));
    item.charts.replaceChildren(...groups.map((group) => group.figure));
    // An item with a band has many cells to show: two columns of the page,
    // its charts side by side above them.
    const band = groups.some((group) => group.band);
    item.section.classList.toggle('many', band);
    item.section.classList.toggle('wide', !band && groups.length >= kWideGroups);
    item.arranged = true;
  }

  // A reading without a value because its fault is on is as urgent as its
  // fault.
  function showLevel(node, sensor) {
    const level = sensor.faulted ? 'crit' : limitLevel(sensor.current, sensor.limits);
    node.classList.toggle('level-max', level === 'max');
    node.classList.toggle('level-crit', level === 'crit');
    setTitle(node, sensor.faulted ? 'no value while its fault is on' : level ? `at or above its ${level} of ${shown(highLimits(sensor.limits)[level], sensor.unit)}` : '');
  }

  // A sleeping device is left unread, which the item's readings say in
  // place of the nothing they have.
  function showSensor(sensor, asleep) {
    const extremes = sensor.extremes;
    const missing = asleep ? 'asleep' : 'no reading';
    if (sensor.onOff) {
      const on = sensor.current === 'Yes' || sensor.current === 1;
      const alarm = isAlarmKey(sensor.key);
      const tripped = !on && alarm && extremes?.[1] === 1;
      const text = sensor.current === undefined ? missing : `${on ? 'Yes' : 'No'}${tripped ? ', was Yes' : ''}`;
      setClass(sensor.badge, `badge ${on ? 'on' : 'off'}${alarm ? ' alarm' : ''}${tripped ? ' tripped' : ''}`);
      setText(sensor.badgeState, text);
      setTitle(sensor.badge, `${sensor.key}: ${text}`);
      return;
    }
    const value = sensor.faulted ? 'fault' : sensor.current === undefined ? (asleep ? missing : '—') : shown(sensor.current, sensor.unit);
    const min = extremes ? shown(extremes[0], sensor.unit) : '—';
    const max = extremes ? shown(extremes[1], sensor.unit) : '—';
    setText(sensor.cells.value, value);
    showLevel(sensor.cells.value, sensor);
    if (sensor.view === 'row') {
      setText(sensor.cells.min, min);
      setText(sensor.cells.max, max);
      // Where the table is too narrow for their columns.
      setTitle(sensor.row, `${sensor.key}: min ${min}, max ${max}`);
    } else {
      setTitle(sensor.cell, `${sensor.key}: ${value}, min ${min}, max ${max}`);
    }
  }

  // ---- charts ----

  function themeColor(name) {
    return getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  }

  // The band's edges and mean at each time, over the readings there are.
  function bandData(members) {
    const low = [];
    const high = [];
    const mean = [];
    for (let i = 0; i < state.times.length; i += 1) {
      let count = 0;
      let sum = 0;
      let min = Infinity;
      let max = -Infinity;
      for (const sensor of members) {
        const value = sensor.values[i];
        if (typeof value !== 'number') continue;
        count += 1;
        sum += value;
        min = Math.min(min, value);
        max = Math.max(max, value);
      }
      high.push(count ? max : null);
      low.push(count ? min : null);
      mean.push(count ? sum / count : null);
    }
    return [high, low, mean];
  }

  function chartData(group) {
    if (!group.band) return [state.seconds, ...group.sensors.map((sensor) => sensor.values)];
    return [state.seconds, ...bandData(group.band.members), ...group.band.lines.map((sensor) => sensor.values)];
  }

  function chartSeries(group) {
    const line = (sensor) => ({ label: sensor.key, stroke: sensor.color, width: 1.5, points: { show: false } });
    if (!group.band) return [{}, ...group.sensors.map(line)];
    const edge = { stroke: `${kPalette[0]}66`, width: 1, points: { show: false } };
    return [
      {},
      { ...edge, label: `highest of ${group.band.members.length}` },
      { ...edge, label: `lowest of ${group.band.members.length}` },
      { label: `mean of ${group.band.members.length}`, stroke: kPalette[0], width: 1.5, points: { show: false } },
      ...group.band.lines.map(line),
    ];
  }

  // The y range takes in the group's limits, so that their lines show how
  // far the readings are from them; not one many times the readings' size,
  // which some drivers give for a limit they leave unset (an NVMe drive's
  // 65261.85 °C), and which would flatten the lines. Loads and levels keep
  // their whole scale from 0 to 100. The range is cut at the ticks of the
  // axis, which it keeps for the axis to draw.
  function yScale(group) {
    const limits = group.limitLines.map(({ value }) => value);
    const decimals = unitInfo(group.unit).decimals ?? 3;
    return {
      range: (chart, min, max) => {
        const size = Math.max(Math.abs(min ?? 0), Math.abs(max ?? 0));
        const near = limits.filter((value) => min == null || Math.abs(value) <= kLimitReach * size);
        let low = Math.min(min ?? Infinity, ...near);
        let high = Math.max(max ?? -Infinity, ...near);
        if (group.unit === '%') {
          low = Math.min(0, low);
          high = Math.max(100, high);
        }
        group.valueScale = valueScale(Number.isFinite(low) ? low : null, Number.isFinite(high) ? high : null, decimals);
        return [group.valueScale.min, group.valueScale.max];
      },
    };
  }

  function drawLimits(chart, group) {
    const { ctx, bbox } = chart;
    const ratio = devicePixelRatio || 1;
    ctx.save();
    ctx.lineWidth = 1.5 * ratio;
    ctx.setLineDash([6 * ratio, 4 * ratio]);
    for (const { level, value } of group.limitLines) {
      const y = Math.round(chart.valToPos(value, 'y', true));
      if (y < bbox.top || y > bbox.top + bbox.height) continue;
      ctx.strokeStyle = themeColor(level === 'crit' ? '--bad' : '--warn');
      ctx.beginPath();
      ctx.moveTo(bbox.left, y);
      ctx.lineTo(bbox.left + bbox.width, y);
      ctx.stroke();
    }
    ctx.restore();
  }

  // What the axes drew, for whoever inspects the page.
  function noteTicks(group, name, labels) {
    const text = JSON.stringify(labels);
    if (group.figure.dataset[name] !== text) group.figure.dataset[name] = text;
  }

  // Clock times under the chart, to the second where they are seconds
  // apart; the date would only repeat itself.
  function timeAxis(group) {
    let step = 1;
    return {
      space: 0,
      splits: (chart, axis, min, max) => {
        const ticks = timeTicks(min, max, chart.bbox.width / (devicePixelRatio || 1), -new Date(min * 1000).getTimezoneOffset() * 60);
        step = ticks.step;
        return ticks.ticks;
      },
      values: (chart, splits) => {
        const labels = splits.map((seconds) => clock(seconds * 1000).slice(0, step >= 60 ? 5 : 8));
        noteTicks(group, 'timeTicks', labels);
        return labels;
      },
    };
  }

  // The ticks the y range chose, labelled as plain numbers as the table
  // shows them (no digit grouping).
  function valueAxis(group) {
    const decimals = unitInfo(group.unit).decimals ?? 3;
    return {
      space: 0,
      splits: () => group.valueScale?.ticks ?? [],
      values: (chart, splits) => {
        const labels = splits.map((tick) => String(Number(tick.toFixed(decimals))));
        noteTicks(group, 'valueTicks', labels);
        return labels;
      },
    };
  }

  // What a line's gap says on hover: a reading with no value now because
  // its fault is on says so.
  function gapText(group, line) {
    const bandLines = group.band ? 3 : 0;
    const sensor = line < bandLines ? null : (group.band ? group.band.lines : group.sensors)[line - bandLines];
    return sensor?.faulted ? 'fault' : 'no reading';
  }

  function buildChart(group) {
    group.chart?.destroy();
    const axis = { stroke: themeColor('--muted'), grid: { stroke: themeColor('--grid'), width: 1 }, ticks: { stroke: themeColor('--grid'), width: 1 } };
    const options = {
      width: Math.max(120, group.plot.clientWidth),
      height: kChartHeight,
      legend: { show: false },
      // The line nearest the pointer stands out; the others fade.
      cursor: { drag: { x: false, y: false, setScale: false }, points: { show: false }, focus: { prox: 24 } },
      focus: { alpha: 0.35 },
      scales: { x: { time: true }, y: yScale(group) },
      axes: [{ ...axis, ...timeAxis(group) }, { ...axis, ...valueAxis(group), size: 52 }],
      plugins: [chartReadout({ valueText: (value) => shown(value, group.unit), timeText: (seconds) => clock(seconds * 1000), gapText: (line) => gapText(group, line) })],
      series: chartSeries(group),
      bands: group.band ? [{ series: [1, 2], fill: `${kPalette[0]}33` }] : [],
      hooks: { draw: [(chart) => drawLimits(chart, group)] },
    };
    group.chart = new uPlot(options, chartData(group), group.plot);
    group.plot.rigwatchResize = () => {
      const width = Math.max(120, group.plot.clientWidth);
      if (group.chart && width !== group.chart.width) group.chart.setSize({ width, height: kChartHeight });
    };
    resizes.observe(group.plot);
    group.figure.classList.toggle('band', Boolean(group.band));
    group.figure.dataset.limits = group.limitLines.map(({ level, value }) => `${level} ${value}`).join(', ');
    group.stale = false;
  }

  function drawChart(group) {
    if (group.stale) buildChart(group);
    else group.chart.setData(chartData(group));
    group.dirty = false;
    // How many snapshots the chart holds, and of how many its first line has
    // a reading, for whoever inspects the page.
    group.figure.dataset.points = String(state.times.length);
    group.figure.dataset.readings = String(group.sensors[0]?.values.filter((value) => value !== null).length ?? 0);
  }

  // A chart out of view is only marked, and drawn once it comes into view.
  function drawCharts(item) {
    for (const group of item.groups.values()) {
      group.dirty = true;
      if (group.inView) drawChart(group);
    }
  }

  // ---- what the events carry ----

  function trimHistory() {
    const newest = state.times[state.times.length - 1];
    let drop = 0;
    while (drop < state.times.length && state.times[drop] <= newest - state.historyMs) drop += 1;
    if (drop === 0) return;
    state.times.splice(0, drop);
    state.seconds.splice(0, drop);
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

  // A snapshot carries the extremes it changed, null for a sensor the
  // server forgot.
  function applyChangedExtremes(changed) {
    for (const [name, sensors] of Object.entries(changed ?? {})) {
      const item = state.items.get(name);
      for (const [key, pair] of Object.entries(sensors ?? {})) {
        const sensor = item?.sensors.get(key);
        if (sensor) sensor.extremes = Array.isArray(pair) ? pair : null;
      }
    }
  }

  // Panels in the order the command lists the items.
  function orderPanels() {
    const wanted = displayOrder([...state.items.keys()], state.itemOrder).map((name) => state.items.get(name).section);
    const current = [...panels.children];
    if (wanted.every((section, i) => current[i] === section)) return;
    for (const section of wanted) panels.append(section);
  }

  function applySnapshot({ takenAt, readings, extremes }, { record }) {
    const items = readings !== null && typeof readings === 'object' ? readings : {};
    if (record) {
      state.times.push(takenAt);
      state.seconds.push(takenAt / 1000);
      for (const item of state.items.values()) for (const sensor of item.sensors.values()) sensor.values.push(null);
    }
    const seen = new Set();
    for (const [name, sensors] of Object.entries(items)) {
      const item = ensureItem(name, null);
      for (const [key, value] of Object.entries(sensors ?? {})) {
        if (key === item.suspendedKey) continue;
        const sensor = ensureSensor(item, key, value);
        sensor.current = value;
        sensor.faulted = false;
        if (record) sensor.values[sensor.values.length - 1] = readingNumber(value);
        seen.add(sensor);
      }
    }
    // A reading whose channel's fault is on has no value, and says so in its
    // place.
    for (const item of state.items.values()) {
      const values = own(items, item.name);
      for (const [key, faultKey] of item.faults) {
        if (own(values, faultKey) !== 'Yes' || own(values, key) !== undefined) continue;
        const sensor = ensureSensor(item, key, undefined);
        sensor.current = undefined;
        sensor.faulted = true;
        seen.add(sensor);
      }
    }
    for (const item of state.items.values()) {
      const present = Object.hasOwn(items, item.name);
      item.section.classList.toggle('missing', !present);
      item.asleep = present && item.suspendedKey !== null && own(items[item.name], item.suspendedKey) === 'Yes';
      item.section.classList.toggle('asleep', item.asleep);
      if (item.asleepNote.hidden === item.asleep) item.asleepNote.hidden = !item.asleep;
      for (const sensor of item.sensors.values()) {
        if (!seen.has(sensor)) {
          sensor.current = undefined;
          sensor.faulted = false;
        }
      }
    }
    orderPanels();
    if (record) trimHistory();
    state.takenAt = takenAt;
    state.stale = null;
    if (record) applyChangedExtremes(extremes);
    else applyExtremes(extremes);
  }

  function showReadings(item) {
    for (const sensor of item.sensors.values()) showSensor(sensor, item.asleep);
  }

  // Every panel is arranged, so that each has its height. Only those in
  // view are written to, but for a hello, which gives every panel its
  // readings.
  function showItem(item, { everyPanel = false } = {}) {
    if (!item.arranged) arrangeItem(item);
    if (item.inView || everyPanel) showReadings(item);
    drawCharts(item);
  }

  function showAll(options) {
    for (const item of state.items.values()) showItem(item, options);
    showStatus();
  }

  function onHello(hello) {
    for (const item of state?.items.values() ?? []) for (const group of item.groups.values()) group.chart?.destroy();
    resizes.disconnect();
    views.disconnect();
    panels.replaceChildren();
    const times = decodeTimes(hello.history?.times);
    state = {
      historyMs: hello.historyMs,
      times,
      // The charts' time axis, in seconds.
      seconds: times.map((ms) => ms / 1000),
      items: new Map(),
      itemOrder: Array.isArray(hello.itemOrder) ? hello.itemOrder : [],
      stale: hello.stale,
      waiting: hello.waiting ?? null,
      takenAt: null,
    };
    hostName.textContent = hello.host ? `on ${hello.host}` : '';
    document.title = hello.host ? `${hello.host} · rigwatch` : 'rigwatch';
    sinceLine.textContent = `Min and max since ${clock(hello.startedAt)}`;
    showNoSensors(hello.noHardwareSensors === true);

    const latest = hello.snapshot?.readings ?? null;
    for (const entry of hello.hardware) {
      const item = ensureItem(entry.name, entry);
      for (const [key, value] of Object.entries(own(latest, entry.name) ?? {})) {
        if (key !== item.suspendedKey) ensureSensor(item, key, value);
      }
    }
    orderPanels();
    if (hello.snapshot) applySnapshot({ ...hello.snapshot, extremes: hello.extremes }, { record: false });
    else applyExtremes(hello.extremes);
    state.stale = hello.stale;
    showAll({ everyPanel: true });
  }

  // An item's history, asked for once per hello, as its panel first comes
  // into view. An answer that comes after the next hello is dropped.
  function askHistory(item) {
    if (item.historyAsked) return;
    item.historyAsked = true;
    const asked = state;
    fetch(`/history?item=${encodeURIComponent(item.name)}`)
      .then((response) => (response.ok ? response.json() : null))
      .then((answer) => {
        if (answer && state === asked) {
          mergeHistory(item, answer);
          showItem(item);
        }
      })
      // The stream's own error says that the server is away.
      .catch(() => {});
  }

  // The answer's times are those of the page's axis, but for the oldest ones
  // the server dropped since the hello and the newest the page has
  // recorded since; each reading goes where its time is.
  function mergeHistory(item, answer) {
    const index = new Map(state.times.map((time, i) => [time, i]));
    const places = decodeTimes(answer.times).map((time) => index.get(time));
    for (const [key, column] of Object.entries(answer.sensors ?? {})) {
      if (key === item.suspendedKey) continue;
      const sensor = ensureSensor(item, key, undefined);
      decodeColumn(column).forEach((value, i) => {
        if (places[i] !== undefined && sensor.values[places[i]] === null) sensor.values[places[i]] = value;
      });
    }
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
    connection = new EventSource('/events');
    listen('hello', (hello) => {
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
    for (const item of state.items.values()) {
      for (const group of item.groups.values()) group.stale = true;
      drawCharts(item);
    }
  });

  connect();
})();
