// What a user would write in JavaScript: SheetJS (the npm package "xlsx") and a Map, lengths 2 and 3.
const XLSX = require("xlsx");

const counts = new Map();
for (const path of process.argv.slice(2)) {
  const book = XLSX.readFile(path, { dense: true });
  for (const name of book.SheetNames) {
    const rows = XLSX.utils.sheet_to_json(book.Sheets[name], { header: 1, raw: false, defval: "" });
    for (const row of rows) {
      const words = row.join(" ").toLowerCase().split(/ +/).filter((w) => w.length > 0);
      for (const n of [2, 3]) {
        for (let k = 0; k + n <= words.length; k++) {
          const phrase = words.slice(k, k + n).join(" ");
          counts.set(phrase, (counts.get(phrase) || 0) + 1);
        }
      }
    }
  }
}
const rows = [...counts].filter(([, c]) => c >= 2).sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : 1));
const out = rows.map(([p, c]) => `${p}\t${p.split(" ").length}\t${c}`).join("\n");
process.stdout.write(out + "\n");
