// A plugin marketplace served over HTTPS on 127.0.0.1, as a marketplace host serves its
// marketplace.json: `node marketplace-server.js <key.pem> <cert.pem> <marketplace.json>` prints
// the port it listens on, then answers every GET with the file.
const https = require('https');
const fs = require('fs');

const [key, cert, file] = process.argv.slice(2);
const server = https.createServer({ key: fs.readFileSync(key), cert: fs.readFileSync(cert) }, (req, res) => {
  res.writeHead(200, { 'content-type': 'application/json' });
  res.end(fs.readFileSync(file));
});
server.listen(0, '127.0.0.1', () => console.log(server.address().port));
