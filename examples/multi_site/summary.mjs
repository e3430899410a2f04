// One row per participant and letter from a table `glyphora export` wrote:
// from the characters table, how many, the median duration and the mean
// width and height in millimetres; with --samples, from the samples table,
// the ink samples and their mean pressure.
// Usage: node summary.mjs TABLE.tsv [--samples]   (npm install @duckdb/node-api)
import { DuckDBInstance } from '@duckdb/node-api';

const [table, which] = process.argv.slice(2);
const source = `read_csv('${table.replaceAll("'", "''")}', delim = '\\t', header = true)`;
const query = which === '--samples'
  ? `SELECT participant, "char" AS letter, count(*) AS ink_samples, round(avg(pressure), 1) AS mean_pressure
     FROM ${source} WHERE on_paper AND "char" IS NOT NULL AND "char" <> ''
     GROUP BY ALL ORDER BY participant, letter`
  : `SELECT split_part(participant, '-', 1) AS site, participant, "char" AS letter, count(*) AS n,
            round(median(duration), 3) AS median_s,
            round(avg(x_max_mm - x_min_mm), 2) AS width_mm, round(avg(y_max_mm - y_min_mm), 2) AS height_mm
     FROM ${source} WHERE "char" IS NOT NULL AND "char" <> ''
     GROUP BY ALL ORDER BY site, participant, letter`;
const db = await DuckDBInstance.create(':memory:');
const con = await db.connect();
const started = performance.now();
const rows = (await con.runAndReadAll(query)).getRowObjectsJson();
console.log(`${rows.length} rows in ${(performance.now() - started).toFixed(0)} ms`);
console.table(rows.slice(0, 6));
