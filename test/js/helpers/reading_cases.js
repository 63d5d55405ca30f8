'use strict';
// How every view shows a reading: value, unit from the details, and the
// text the command's table, the terminal view and the dashboard print for
// it. Each view's test runs the whole table, so that none rounds on its own.
const kReadingCases = [
  [45, '°C', '45.0 °C'],
  [45.26, '°C', '45.3 °C'],
  [1.22449, 'V', '1.224 V'],
  [12.1, 'V', '12.100 V'],
  [0.456, 'A', '0.46 A'],
  [15.25, 'W', '15.3 W'],
  [1199.6, 'RPM', '1200 RPM'],
  [3400.4, 'MHz', '3400 MHz'],
  [2021.0344, 'MHz', '2021 MHz'],
  [7.04, '%', '7.0 %'],
  // Sizes and energy keep their trailing zeros, so that a column lines up.
  [21.64, 'GiB', '21.640 GiB'],
  [23.537, 'GiB', '23.537 GiB'],
  [16, 'GiB', '16.000 GiB'],
  [123456.7891234, 'J', '123456.789 J'],
  [0, 'J', '0.000 J'],
  // Rounding that lands on zero shows no sign.
  [-0.04, '°C', '0.0 °C'],
  [-0, 'W', '0.0 W'],
  [-0.0001, 'GiB', '0.000 GiB'],
  [-3.5, '°C', '-3.5 °C'],
  // Other and unknown units: up to three decimals, no trailing zeros.
  [16384, 'MB', '16384 MB'],
  [45.1234, 'Wh', '45.123 Wh'],
  [2.5, '', '2.5'],
  [2.0001, '', '2'],
  [0.00041, '', '0.00041'],
  [1.5e-7, 'mAh', '1.5e-7 mAh'],
  // Texts stand as they are and NaN or infinity (null) is n/a, unitless;
  // an on/off reading as a number is its text.
  ['Yes', 'Yes/No', 'Yes'],
  ['No', '', 'No'],
  [1, 'Yes/No', 'Yes'],
  [0, 'Yes/No', 'No'],
  [null, '°C', 'n/a'],
];

module.exports = { kReadingCases };
