// The comparison endpoint: plain express + mysql2 doing the work of Data_Hora and of a one-row
// Carrega_Query, with a pool of 32. Started by run-rest-vs-express.sh; prints its port.
const express = require('express');
const mysql = require('mysql2');

const pool = mysql.createPool({
  host: process.env.TEST_DB_HOST, port: Number(process.env.TEST_DB_PORT), user: process.env.TEST_DB_USER,
  password: process.env.TEST_DB_PASSWORD, database: process.env.BENCH_DB, connectionLimit: 32,
});
const app = express();
const auth = 'Basic ' + Buffer.from('rest:segredo').toString('base64');
app.use((req, res, next) => (req.headers.authorization === auth ? next() : res.status(401).end()));
app.get('/Data_Hora', (req, res) => res.json({Status: 200, Data_Hora: new Date().toISOString()}));
app.get('/Carrega_Query', (req, res) => {
  pool.query(String(req.query.Sql_Text), (err, rows) => {
    if (err) return res.json({Status: 100, MsgRet: err.message});
    res.json({Status: 200, NRegs: rows.length, MsgRet: 'Registro encontrado: ' + rows.length, Query: JSON.stringify(rows)});
  });
});
const server = app.listen(0, '127.0.0.1', () => console.log(server.address().port));
server.keepAliveTimeout = 600000;
