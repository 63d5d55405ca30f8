'use strict';
// The dashboard's files and the troubleshooting page it links, under a
// fixed table of paths: nothing of a request ever becomes part of a file
// name. They are read once, when the server starts, so a missing file stops
// it at once rather than at the first page, and every answer is a buffer in
// memory.
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');

const webDir = path.resolve(__dirname, '..', '..', 'web');
const docsDir = path.resolve(__dirname, '..', '..', 'docs');
const uplotDir = path.dirname(require.resolve('uplot/package.json'));

const kFiles = [
  { path: '/', file: path.join(webDir, 'index.html'), type: 'text/html; charset=utf-8' },
  { path: '/dashboard.js', file: path.join(webDir, 'dashboard.js'), type: 'text/javascript; charset=utf-8' },
  { path: '/units.js', file: path.join(__dirname, '..', 'units.js'), type: 'text/javascript; charset=utf-8' },
  { path: '/reading_format.js', file: path.join(__dirname, '..', 'reading_format.js'), type: 'text/javascript; charset=utf-8' },
  { path: '/display_order.js', file: path.join(__dirname, '..', 'display_order.js'), type: 'text/javascript; charset=utf-8' },
  { path: '/limit_level.js', file: path.join(__dirname, '..', 'limit_level.js'), type: 'text/javascript; charset=utf-8' },
  { path: '/history_columns.js', file: path.join(__dirname, '..', 'history_columns.js'), type: 'text/javascript; charset=utf-8' },
  { path: '/chart_axes.js', file: path.join(__dirname, '..', 'chart_axes.js'), type: 'text/javascript; charset=utf-8' },
  { path: '/empty_machine.js', file: path.join(__dirname, '..', 'empty_machine.js'), type: 'text/javascript; charset=utf-8' },
  { path: '/chart_readout.js', file: path.join(webDir, 'chart_readout.js'), type: 'text/javascript; charset=utf-8' },
  { path: '/dashboard.css', file: path.join(webDir, 'dashboard.css'), type: 'text/css; charset=utf-8' },
  { path: '/favicon.svg', file: path.join(webDir, 'favicon.svg'), type: 'image/svg+xml' },
  { path: '/uplot.js', file: path.join(uplotDir, 'dist', 'uPlot.iife.min.js'), type: 'text/javascript; charset=utf-8' },
  { path: '/uplot.css', file: path.join(uplotDir, 'dist', 'uPlot.min.css'), type: 'text/css; charset=utf-8' },
  // What the page links when the machine has no hardware sensors; plain
  // text, so the browser opens it at its top, where that entry is.
  { path: '/docs/troubleshooting.md', file: path.join(docsDir, 'troubleshooting.md'), type: 'text/plain; charset=utf-8' },
];

function staticRoute({ path: routePath, file, type }) {
  const body = fs.readFileSync(file);
  const etag = `"${crypto.createHash('sha256').update(body).digest('base64url').slice(0, 22)}"`;
  return {
    path: routePath,
    methods: ['GET'],
    handle(request, response) {
      // no-cache: the browser keeps the file but asks each time, so a page
      // never runs a script older than the server that answers its events.
      response.setHeader('Cache-Control', 'no-cache');
      response.setHeader('ETag', etag);
      if (request.headers['if-none-match'] === etag) {
        response.writeHead(304);
        response.end();
        return;
      }
      response.writeHead(200, { 'Content-Type': type, 'Content-Length': body.length });
      response.end(body);
    },
  };
}

/** @returns {{path: string, methods: string[], handle: Function}[]} one route per file */
function staticRoutes() {
  return kFiles.map(staticRoute);
}

module.exports = { staticRoutes };
