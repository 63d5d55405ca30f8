'use strict';
// A chart's legend on hover: where the pointer is over a chart, a box
// beside it names the time and, for each line, its colour, its name and its
// value then, the line nearest the pointer in bold. The lines of a chart
// are told apart this way rather than by names at their ends, which would
// pile up on a chart of flat rails at nearly the same level. Names and
// values go in as text, never as markup. A uPlot plugin; the page reaches
// it through globalThis.rigwatchChartReadout.
(function () {
  // How far from the pointer the box sits, in CSS pixels.
  const kOffset = 12;

  /**
   * @param {{valueText: (value: number) => string, timeText: (seconds: number) => string, gapText: (line: number) => string}} format
   *   gapText: what a line's gap says ("fault", "no reading"), its line
   *   counted from 0
   */
  function chartReadout({ valueText, timeText, gapText }) {
    let box = null;
    let time = null;
    let rows = [];

    function make(chart) {
      box = document.createElement('div');
      box.className = 'readout';
      box.setAttribute('aria-hidden', 'true');
      box.hidden = true;
      time = document.createElement('div');
      time.className = 'readout-time';
      box.append(time);
      rows = chart.series.slice(1).map((series) => {
        const row = document.createElement('div');
        row.className = 'readout-row';
        const swatch = document.createElement('span');
        swatch.className = 'swatch';
        swatch.style.backgroundColor = typeof series.stroke === 'function' ? series.stroke(chart, 1) : series.stroke;
        const name = document.createElement('span');
        name.className = 'readout-name';
        name.textContent = series.label;
        const value = document.createElement('span');
        value.className = 'readout-value';
        row.append(swatch, name, value);
        box.append(row);
        return { row, value };
      });
      chart.over.append(box);
    }

    function place(chart) {
      const index = chart.cursor.idx;
      if (index === null || index === undefined || chart.cursor.left < 0) {
        box.hidden = true;
        return;
      }
      time.textContent = timeText(chart.data[0][index]);
      let nearest = -1;
      let nearestDistance = Infinity;
      rows.forEach(({ row, value }, i) => {
        const reading = chart.data[i + 1][index];
        value.textContent = typeof reading === 'number' ? valueText(reading) : gapText(i);
        row.classList.remove('nearest');
        if (typeof reading !== 'number') return;
        const distance = Math.abs(chart.valToPos(reading, 'y') - chart.cursor.top);
        if (distance < nearestDistance) {
          nearest = i;
          nearestDistance = distance;
        }
      });
      if (nearest >= 0) rows[nearest].row.classList.add('nearest');
      box.hidden = false;
      // Beside the pointer, on the side with room.
      const width = box.offsetWidth;
      const height = box.offsetHeight;
      const overWidth = chart.over.clientWidth;
      const overHeight = chart.over.clientHeight;
      const left = chart.cursor.left + kOffset + width <= overWidth ? chart.cursor.left + kOffset : Math.max(0, chart.cursor.left - kOffset - width);
      const top = Math.min(Math.max(0, chart.cursor.top - height / 2), Math.max(0, overHeight - height));
      box.style.transform = `translate(${Math.round(left)}px, ${Math.round(top)}px)`;
    }

    return { hooks: { init: [make], setCursor: [place] } };
  }

  globalThis.rigwatchChartReadout = { chartReadout };
})();
