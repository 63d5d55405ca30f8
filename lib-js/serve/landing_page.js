'use strict';
// GET /: a page that says what this server is and links to the metrics.
const kPage = `<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>rigwatch</title>
</head>
<body>
<h1>rigwatch</h1>
<p>This machine's hardware sensors for Prometheus: <a href="/metrics">/metrics</a>.</p>
</body>
</html>
`;

const landingRoute = {
  path: '/',
  methods: ['GET'],
  handle(request, response) {
    response.writeHead(200, {
      'Content-Type': 'text/html; charset=utf-8',
      'Content-Length': Buffer.byteLength(kPage),
      'Content-Security-Policy': "default-src 'self'",
    });
    response.end(kPage);
  },
};

module.exports = { landingRoute };
